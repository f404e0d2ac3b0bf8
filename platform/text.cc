/*
 * Text helpers over UTF-8 string views: a white-space test on code points, trimming, splitting
 * into words, ASCII-only case folding, strict decimal parsing and counting characters. Every
 * function that walks text decodes it forward one character at a time with next_char, which moves
 * the position it is given. The views it returns point into the caller's text and are valid only
 * as long as that text.
 */
#include "platform/text.h"

#include <charconv>

#include "platform/utf8.h"

namespace platform {

// Besides the listed code points, the range U+2000 to U+200A counts, so U+200A is white space and
// U+200B is not.
bool is_white_space(char32_t c) {
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
    case 0x85: case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

std::string_view trim_start(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    // Decodes from a copy, so pos moves past a character only when it is white space and stops at
    // the start of the first character that is not.
    std::size_t next = pos;
    if (!is_white_space(next_char(text, next))) break;
    pos = next;
  }
  return text.substr(pos);
}

std::string_view trim_end(std::string_view text) {
  // Walk forward, remembering where the last character that is not white
  // space ends; UTF-8 cannot safely be decoded backwards when ill-formed.
  std::size_t end = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    char32_t c = next_char(text, pos);
    // end is the position just after the last character that is not white space: in "a b " it
    // becomes 1, then 3, giving "a b".
    if (!is_white_space(c)) end = pos;
  }
  return text.substr(0, end);
}

// Trimming the start first means trim_end walks only what is left.
std::string_view trim(std::string_view text) { return trim_end(trim_start(text)); }

// Empty text counts as blank too.
bool is_blank(std::string_view text) { return trim_start(text).empty(); }

std::vector<std::string_view> split_words(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t start = std::string_view::npos;
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t here = pos;
    // here is where the character starts, and pos moves past it, so a word's bounds are byte
    // offsets of whole characters.
    bool space = is_white_space(next_char(text, pos));
    if (space && start != std::string_view::npos) {
      words.push_back(text.substr(start, here - start));
      start = std::string_view::npos;
    } else if (!space && start == std::string_view::npos) {
      start = here;
    }
  }
  // A word that runs to the end of the text has no white space after it to close it.
  if (start != std::string_view::npos) words.push_back(text.substr(start));
  return words;
}

namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

std::string ascii_lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = ascii_lower(c);
  return lower;
}

std::optional<std::uint64_t> parse_decimal(std::string_view text) {
  // A digit must come first; from_chars must then use up the whole text, so "12a" fails, and a
  // value above 2^64-1 fails as out of range.
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::size_t count_chars(std::string_view text) {
  std::size_t count = 0;
  // One count per decoded character; bytes that fail to decode still move pos forward.
  for (std::size_t pos = 0; pos < text.size(); ++count) next_char(text, pos);
  return count;
}

}  // namespace platform
