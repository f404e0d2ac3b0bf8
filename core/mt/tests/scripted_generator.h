// Test helper: a Generator that answers from a script and records its calls.
// Prompts are expected in the generic shape, which ends with the text itself
// followed by " <target>".
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/mt/generator.h"

namespace velloran_core::mt {

// The text inside a generic prompt.
inline std::string text_of(const std::string& prompt) {
  const std::size_t start = prompt.find('\n') + 1;
  return prompt.substr(start, prompt.rfind(" <") - start);
}

class ScriptedGenerator : public Generator {
 public:
  struct SingleCall {
    std::string prompt;
    GenOptions options;
  };
  struct BatchCall {
    std::vector<std::string> prompts;
    std::vector<std::size_t> max_tokens;
    GenOptions options;
    std::vector<std::size_t> delivered;  // prompt indices, in delivery order
  };

  // Answers of generate, in call order; none is an engine error.
  std::deque<std::optional<std::string>> single_answers;
  // The answer of generate_many call `call` (0-based) to a prompt's text.
  std::function<std::string(std::size_t call, const std::string& text)> batch_answer =
      [](std::size_t, const std::string& text) { return "[" + text + "]"; };
  // Delivery order of a batch of n prompts; list order unless set.
  std::function<std::vector<std::size_t>(std::size_t n)> order;
  // Per generate_many call: fail with an engine error after this many
  // deliveries (kNever: succeed).
  static constexpr std::size_t kNever = SIZE_MAX;
  std::vector<std::size_t> fail_after;
  // Prompts still running in other slots when the done callback says stop;
  // they are delivered all the same.
  std::size_t in_flight_after_stop = 0;

  std::vector<SingleCall> single_calls;
  std::vector<BatchCall> batch_calls;

  velloran_llm::Result<std::string> generate(std::string_view prompt, const GenOptions& options,
                                             const PieceFn&) override {
    single_calls.push_back({std::string(prompt), options});
    if (single_answers.empty()) return velloran_llm::fail("no scripted answer left");
    std::optional<std::string> answer = std::move(single_answers.front());
    single_answers.pop_front();
    if (!answer) return velloran_llm::fail("scripted engine error");
    return *answer;
  }

  velloran_llm::Result<std::vector<std::optional<std::string>>> generate_many(
      const std::vector<BatchPrompt>& prompts, const GenOptions& options,
      const DoneFn& on_done) override {
    const std::size_t call = batch_calls.size();
    BatchCall& record = batch_calls.emplace_back();
    record.options = options;
    for (const BatchPrompt& p : prompts) {
      record.prompts.emplace_back(p.prompt);
      record.max_tokens.push_back(p.max_tokens);
    }
    std::vector<std::size_t> sequence;
    if (order) {
      sequence = order(prompts.size());
    } else {
      for (std::size_t i = 0; i < prompts.size(); ++i) sequence.push_back(i);
    }
    const std::size_t limit = call < fail_after.size() ? fail_after[call] : kNever;
    std::vector<std::optional<std::string>> results(prompts.size());
    bool stopping = false;
    std::size_t still_running = 0;
    for (std::size_t k : sequence) {
      if (record.delivered.size() == limit) return velloran_llm::fail("llama_decode failed (rc 1)");
      if (stopping && still_running-- == 0) break;
      results[k] = batch_answer(call, text_of(record.prompts[k]));
      record.delivered.push_back(k);
      if (!on_done(k, *results[k]) && !stopping) {
        stopping = true;
        still_running = in_flight_after_stop;
      }
    }
    return results;
  }
};

}  // namespace velloran_core::mt
