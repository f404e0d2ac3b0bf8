/*
 * Translates one text: it builds a single prompt, asks for a sampled answer, and only when that
 * answer fails or does not survive cleaning and validation asks again greedily with the same
 * prompt and limits. token_limit sizes the answer budget from the text, and the session overload
 * wraps the session in a SessionGenerator and uses the default detector.
 */
#include "core/mt/translate_one.h"

#include <algorithm>

#include "core/mt/checks.h"
#include "core/mt/prompt.h"
#include "platform/text.h"

namespace velloran_core::mt {

std::size_t token_limit(std::string_view text) {
  const std::size_t units =
      std::max(platform::split_words(text).size(), platform::count_chars(text) / 3);
  return std::clamp<std::size_t>(units * 4 + 64, 96, 3072);
}

SegOutcome translate_one(Generator& generator, const TranslateOptions& options,
                         std::string_view text, const LanguageDetector& detector) {
  // Passthrough texts come back unchanged with retried false, and no engine call is made.
  if (passthrough(text)) return {std::string(text), false};

  // Both attempts share the prompt, so the retry reuses its cached prefix.
  const std::string prompt = build_prompt(options, text, detector);
  GenOptions gen{token_limit(text), kSampledTemperature, kTopK, kTopP, kSeed};

  // Streamed pieces are discarded; only the complete answer is used.
  const PieceFn ignore_pieces = [](std::string_view) {};
  if (auto answer = generator.generate(prompt, gen, ignore_pieces)) {
    std::string cleaned = clean_output(text, *answer);
    if (validate(text, cleaned)) return {std::move(cleaned), false};
  }

  // Only the temperature changes; the budget, top_k, top_p and seed carry over.
  gen.temperature = 0;
  auto answer = generator.generate(prompt, gen, ignore_pieces);
  // Any failure on the retry gives no text with retried true, and the caller keeps the source.
  if (!answer) return {std::nullopt, true};
  std::string cleaned = clean_output(text, *answer);
  if (!validate(text, cleaned)) return {std::nullopt, true};
  return {std::move(cleaned), true};
}

SegOutcome translate_one(velloran_llm::Session& session, const TranslateOptions& options,
                         std::string_view text) {
  SessionGenerator generator(session);
  return translate_one(generator, options, text);
}

}  // namespace velloran_core::mt
