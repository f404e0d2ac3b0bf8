// What a translation request asks for.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velloran_core::mt {

class LanguageDetector;

// Selects the prompt shape of a model family. Every value is valid: 4 and
// above all mean the generic sentence prompt.
using PromptFamily = std::uint8_t;

namespace prompt_family {
inline constexpr PromptFamily HyMt2 = 0;
inline constexpr PromptFamily HyMt2Alt = 1;
inline constexpr PromptFamily TranslateGemma = 2;
inline constexpr PromptFamily Gemma4Chat = 3;
inline constexpr PromptFamily Generic = 4;
}  // namespace prompt_family

struct TranslateOptions {
  std::string target;                                         // target language code
  std::vector<std::pair<std::string, std::string>> glossary;  // source term, target term
  std::optional<std::string> source;                          // none: detect it
  PromptFamily family = prompt_family::HyMt2;

  // The source language code for `text`: `source` when set, otherwise what
  // the detector recognises with some confidence, "en" in every doubtful case.
  std::string source_for(std::string_view text) const;
  std::string source_for(std::string_view text, const LanguageDetector& detector) const;
};

}  // namespace velloran_core::mt
