// An inference session: one engine context of a loaded model, with the prompt
// tokens its KV cache holds, and generation on it. A session is used by one
// thread at a time and must be released before its model.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/api.h"
#include "engine/error.h"
#include "engine/model.h"

namespace velloran_llm {

struct SessionOptions {
  std::uint32_t n_ctx;  // tokens each sequence gets
  std::uint32_t n_seq;  // parallel generation slots; 0 and 1 mean one sequence
  std::optional<bool> flash;  // flash attention; none leaves the engine's choice
};

struct GenOptions {
  std::size_t max_tokens;
  float temperature;  // 0 or less: greedy decoding
  std::int32_t top_k;
  float top_p;
  std::uint32_t seed;
};

// Receives each newly completed run of valid UTF-8 output, in order.
using PieceFn = std::function<void(std::string_view)>;

// One prompt of a batch, in its chat template, with its own token limit.
struct BatchPrompt {
  std::string_view prompt;
  std::size_t max_tokens;
};

// Receives each finished completion of a batch; false starts no further prompt.
using DoneFn = std::function<bool(std::size_t index, const std::string& completion)>;

// The context parameters a session with these options gets on this machine,
// environment overrides included (VELLORAN_LLM_THREADS, VELLORAN_LLM_FLASH_ATTN,
// VELLORAN_LLM_SWA_FULL are read on every call).
llama_context_params session_params(const Model& model, const SessionOptions& options);

// The number of processors this process may run on (its affinity mask), or
// nothing when the system does not say.
std::optional<unsigned> available_processors();

// The default thread count for a machine with ncpu processors (8 when the
// processor count is unknown).
std::int32_t default_thread_count(unsigned ncpu);

class Session {
 public:
  // The largest number of tokens given to one decode call.
  static constexpr std::int32_t kBatchSize = 512;

  // Takes ownership of ctx, a context of the model (Model::session_opts).
  Session(const Model& model, llama_context* ctx, std::size_t n_seq);
  ~Session();
  Session(Session&& other) noexcept;
  Session& operator=(Session&& other) noexcept;
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // One completion of a finished prompt; special-token markers in it are
  // parsed. Reuses the cached prompt prefix and decodes only the rest.
  Result<std::string> generate(std::string_view prompt, const GenOptions& options,
                               const PieceFn& on_piece);

  // Completions of many prompts, run in parallel slots when the session has
  // two or more, one after the other otherwise. An empty entry is a prompt
  // that got no completion (in parallel slots: skipped as too long or empty;
  // either way: not started after the done callback said stop).
  Result<std::vector<std::optional<std::string>>> generate_many(
      const std::vector<BatchPrompt>& prompts, const GenOptions& options,
      const DoneFn& on_done);

  // The prompt's tokens, with the vocabulary's leading special tokens and
  // special-token text parsed.
  Result<std::vector<llama_token>> tokenize_prompt(std::string_view prompt) const;

  std::size_t n_seq() const { return n_seq_; }
  // The prompt tokens held by sequence 0 of the KV cache from position 0 on.
  const std::vector<llama_token>& cached_tokens() const { return cached_tokens_; }
  const Api& api() const { return *api_; }
  llama_context* context() const { return ctx_; }

 private:
  void release();

  // Trims the KV cache to its first k cached tokens in sequence 0 (or empties
  // it when it cannot keep them) and returns how many it kept.
  std::size_t reuse_cached_prefix(std::size_t k);
  Result<std::vector<std::optional<std::string>>> generate_parallel(
      const std::vector<BatchPrompt>& prompts, const GenOptions& options,
      const DoneFn& on_done);

  std::vector<llama_token> cached_tokens_;
  // The model's engine handle must outlive the session; the Model object
  // itself may move.
  std::shared_ptr<const Api> api_;
  const llama_vocab* vocab_ = nullptr;
  llama_context* ctx_ = nullptr;
  std::size_t n_seq_ = 1;
};

}  // namespace velloran_llm
