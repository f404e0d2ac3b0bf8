/*
 * Unicode text helpers built on ICU: white-space and alphabetic property tests, UTF-8 decoding one
 * scalar value at a time, trimming, word splitting and character counting. Every loop advances
 * through next_char, so an ill-formed byte sequence counts as one U+FFFD and still moves the
 * position forward.
 */
#include "core/mt/text.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace velloran_core::mt {

bool is_white_space(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }

bool is_alphabetic(char32_t c) { return u_isUAlphabetic(static_cast<UChar32>(c)); }

char32_t next_char(std::string_view text, std::size_t& pos) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  UChar32 c;
  U8_NEXT(bytes, pos, text.size(), c);
  // U8_NEXT gives a negative value for an ill-formed sequence and still moves pos forward.
  return c < 0 ? U'\uFFFD' : static_cast<char32_t>(c);
}

std::string_view trim_start(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t next = pos;
    if (!is_white_space(next_char(text, next))) break;
    pos = next;
  }
  return text.substr(pos);
}

std::string_view trim(std::string_view text) {
  text = trim_start(text);
  std::size_t end = 0;  // end of the last character that is not white space
  for (std::size_t pos = 0; pos < text.size();) {
    // end holds the byte just past each non-space character, so in "ab  " it ends at 2 and the
    // trailing blanks are dropped.
    if (!is_white_space(next_char(text, pos))) end = pos;
  }
  return text.substr(0, end);
}

std::vector<std::string_view> split_words(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t word_start = 0;
  bool in_word = false;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    const bool space = is_white_space(next_char(text, pos));
    // The word ends at the byte offset taken before the space was decoded.
    if (space && in_word) words.push_back(text.substr(word_start, start - word_start));
    if (!space && !in_word) word_start = start;
    in_word = !space;
  }
  if (in_word) words.push_back(text.substr(word_start));
  return words;
}

std::size_t count_words(std::string_view text) { return split_words(text).size(); }

std::size_t count_chars(std::string_view text) {
  std::size_t count = 0;
  // One increment per decoded scalar, so the two bytes of "é" count once.
  for (std::size_t pos = 0; pos < text.size(); ++count) next_char(text, pos);
  return count;
}

}  // namespace velloran_core::mt
