// The chat prompts of the two translation model families whose templates the
// engine library keeps: Hy-MT2 and TranslateGemma. Pure text functions.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace velloran_llm {

// A Hy-MT2 prompt asking for `text` in the language named `target_name`,
// with the glossary's (source term, target term) pairs as references.
// alternative_wrapper picks the <|startoftext|> markup of the variant models.
std::string hymt2_prompt(bool alternative_wrapper, std::string_view target_name,
                         std::string_view text,
                         std::span<const std::pair<std::string, std::string>> glossary);

// A TranslateGemma prompt from one language code to another. Codes are
// normalised against TranslateGemma's own language table; unknown ones mean
// English.
std::string translategemma_prompt(std::string_view source_code, std::string_view target_code,
                                  std::string_view text);

// The TranslateGemma table's code for a code or English name ("EN",
// "english", "pt-BR" all give "en"/"pt"), or nothing.
std::optional<std::string_view> translategemma_code(std::string_view code_or_name);

}  // namespace velloran_llm
