// Translation of one text: a sampled attempt and, only when its answer is
// unusable, one greedy retry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/mt/detector.h"
#include "core/mt/generator.h"
#include "core/mt/options.h"

namespace velloran_core::mt {

struct SegOutcome {
  // The accepted translation; none when no reliable one was produced, and
  // the consumer keeps the source text.
  std::optional<std::string> text;
  // Whether the result came from a retry (or no answer was accepted).
  bool retried = false;

  bool operator==(const SegOutcome&) const = default;
};

// Sampling of the first attempt and of the greedy retry.
inline constexpr float kSampledTemperature = 0.2f;
inline constexpr std::int32_t kTopK = 64;
inline constexpr float kTopP = 0.95f;
inline constexpr std::uint32_t kSeed = 0x5EED;

// The most tokens an answer to `text` may take: max(words, chars / 3) * 4 + 64,
// kept within 96..3072.
std::size_t token_limit(std::string_view text);

// Never fails: engine errors count as failed attempts. The session (or
// generator) is used exclusively for the call.
SegOutcome translate_one(Generator& generator, const TranslateOptions& options,
                         std::string_view text,
                         const LanguageDetector& detector = default_detector());
SegOutcome translate_one(velloran_llm::Session& session, const TranslateOptions& options,
                         std::string_view text);

}  // namespace velloran_core::mt
