// TranslateOptions::source_for: the source language code of a text.
#include <array>
#include <string_view>
#include <utility>

#include "core/mt/detector.h"
#include "core/mt/options.h"
#include "platform/text.h"
#include "platform/utf8.h"

namespace velloran_core::mt {
namespace {

// Languages the pipeline names as a source, by ISO 639-3 code. Every other
// detected language is treated as English.
constexpr std::array<std::pair<std::string_view, std::string_view>, 48> kSourceCodes = {{
    {"eng", "en"}, {"rus", "ru"}, {"cmn", "zh"}, {"spa", "es"}, {"por", "pt"}, {"ita", "it"},
    {"ben", "bn"}, {"fra", "fr"}, {"deu", "de"}, {"ukr", "uk"}, {"ara", "ar"}, {"hin", "hi"},
    {"jpn", "ja"}, {"heb", "he"}, {"pol", "pl"}, {"kor", "ko"}, {"nob", "no"}, {"dan", "da"},
    {"swe", "sv"}, {"fin", "fi"}, {"tur", "tr"}, {"nld", "nl"}, {"hun", "hu"}, {"ces", "cs"},
    {"ell", "el"}, {"bul", "bg"}, {"mar", "mr"}, {"kan", "kn"}, {"ron", "ro"}, {"slv", "sl"},
    {"hrv", "hr"}, {"srp", "sr"}, {"lit", "lt"}, {"lav", "lv"}, {"est", "et"}, {"tam", "ta"},
    {"vie", "vi"}, {"urd", "ur"}, {"tha", "th"}, {"guj", "gu"}, {"pan", "pa"}, {"ind", "id"},
    {"tel", "te"}, {"fas", "fa"}, {"mal", "ml"}, {"zul", "zu"}, {"slk", "sk"}, {"cat", "ca"},
}};

constexpr float kMinConfidence = 0.15f;
constexpr std::string_view kFallback = "en";

// Kana, CJK ideographs, Hangul syllables and Thai: scripts where a text of
// one or two blank-separated runs can still be a whole sentence.
bool is_unspaced_script(char32_t c) {
  return (c >= 0x3040 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) ||
         (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) ||
         (c >= 0x0E00 && c <= 0x0E7F);
}

bool has_unspaced_script(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    if (is_unspaced_script(platform::next_char(text, pos))) return true;
  }
  return false;
}

// Whether the text has fewer than three words (maximal runs of characters
// other than white space); stops counting at the third.
bool has_fewer_than_three_words(std::string_view text) {
  int words = 0;
  bool in_word = false;
  for (std::size_t pos = 0; pos < text.size();) {
    const bool space = platform::is_white_space(platform::next_char(text, pos));
    if (!space && !in_word && ++words == 3) return false;
    in_word = !space;
  }
  return true;
}

}  // namespace

std::string TranslateOptions::source_for(std::string_view text) const {
  return source_for(text, default_detector());
}

std::string TranslateOptions::source_for(std::string_view text,
                                         const LanguageDetector& detector) const {
  if (source) return *source;
  const std::string_view trimmed = platform::trim(text);
  // One or two words say too little about their language to be worth a guess.
  if (has_fewer_than_three_words(trimmed) && !has_unspaced_script(trimmed)) {
    return std::string(kFallback);
  }
  const std::optional<Detection> detection = detector.detect(trimmed);
  if (!detection || !(detection->confidence >= kMinConfidence)) return std::string(kFallback);
  for (const auto& [language, code] : kSourceCodes) {
    if (language == detection->language) return std::string(code);
  }
  return std::string(kFallback);
}

}  // namespace velloran_core::mt
