// The languages a text can be translated into.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace velloran_core::mt {

struct Language {
  std::string_view code;
  std::string_view name;  // English name
};

// Sorted by English name; the language list shown to the user keeps this
// order, so it is part of the contract.
inline constexpr std::array<Language, 38> LANGUAGES = {{
    {"ar", "Arabic"},     {"bn", "Bengali"},    {"my", "Burmese"},
    {"yue", "Cantonese"}, {"zh", "Chinese"},    {"cs", "Czech"},
    {"nl", "Dutch"},      {"en", "English"},    {"tl", "Filipino"},
    {"fr", "French"},     {"de", "German"},     {"gu", "Gujarati"},
    {"he", "Hebrew"},     {"hi", "Hindi"},      {"id", "Indonesian"},
    {"it", "Italian"},    {"ja", "Japanese"},   {"kk", "Kazakh"},
    {"km", "Khmer"},      {"ko", "Korean"},     {"ms", "Malay"},
    {"mr", "Marathi"},    {"mn", "Mongolian"},  {"fa", "Persian"},
    {"pl", "Polish"},     {"pt", "Portuguese"}, {"ru", "Russian"},
    {"es", "Spanish"},    {"ta", "Tamil"},      {"te", "Telugu"},
    {"th", "Thai"},       {"bo", "Tibetan"},    {"zh-TW", "Traditional Chinese"},
    {"tr", "Turkish"},    {"uk", "Ukrainian"},  {"ur", "Urdu"},
    {"ug", "Uyghur"},     {"vi", "Vietnamese"},
}};

// The English name of the language whose code equals `code` byte for byte
// (no case folding, trimming or prefix matching), or nothing.
std::optional<std::string_view> language_name(std::string_view code);

}  // namespace velloran_core::mt
