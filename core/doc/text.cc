/*
 * Decodes UTF-8 one code point at a time and applies the Unicode White_Space set to trimming, word
 * splitting and counting. Each walk steps by the length decode_at reports, so an ill-formed byte
 * passes as a single U+FFFD and never stalls a loop. trim_end walks backwards through
 * white_space_before, while split_lines works on raw bytes.
 */
#include "core/doc/text.h"

#include <cstdint>

namespace velloran_core::doc {
namespace {

struct CodePoint {
  char32_t value;
  std::size_t length;  // bytes taken
};

constexpr char32_t kInvalid = 0xFFFD;

// Decodes the code point at `pos`; an ill-formed sequence yields U+FFFD and
// consumes one byte, so that any input can be walked.
CodePoint decode_at(std::string_view s, std::size_t pos) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
  const std::uint8_t b0 = byte(pos);
  if (b0 < 0x80) return {b0, 1};
  std::size_t length;
  char32_t value;
  char32_t min;
  // Lead bytes C0 and C1 could only start overlong two-byte forms, and F5 to FF would exceed
  // U+10FFFF, so they fall to the invalid branch.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2, value = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3, value = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4, value = b0 & 0x07, min = 0x10000;
  } else {
    return {kInvalid, 1};
  }
  if (pos + length > s.size()) return {kInvalid, 1};
  // Example: E2 80 83 takes 0x2 from the lead byte, then (0x2<<6)|0x00 = 0x80, then (0x80<<6)|0x03
  // = 0x2003, an em space.
  for (std::size_t i = 1; i < length; ++i) {
    const std::uint8_t b = byte(pos + i);
    if ((b & 0xC0) != 0x80) return {kInvalid, 1};
    value = (value << 6) | (b & 0x3F);
  }
  // Rejects overlong forms (E0 80 80 yields 0, below the 0x800 minimum), values past U+10FFFF that
  // F4 can reach, and UTF-16 surrogates.
  if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    return {kInvalid, 1};
  }
  return {value, length};
}

// Length of the white-space code point that ends at `end`, or 0.
std::size_t white_space_before(std::string_view s, std::size_t end) {
  // Steps back over continuation bytes to the nearest lead byte; if decoding from there does not
  // end exactly at `end`, as with a stray continuation byte, 0 is returned. Example: "a\xC2\xA0"
  // with end 3 skips A0 and decodes U+00A0 from offset 1 with length 2, so 2 is returned.
  for (std::size_t length = 1; length <= 4 && length <= end; ++length) {
    const std::size_t start = end - length;
    if ((static_cast<std::uint8_t>(s[start]) & 0xC0) == 0x80) continue;
    const CodePoint cp = decode_at(s, start);
    return cp.length == length && is_white_space(cp.value) ? length : 0;
  }
  return 0;
}

}  // namespace

bool is_white_space(char32_t c) {
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
    case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

std::string_view trim_start(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const CodePoint cp = decode_at(text, pos);
    // U+FFFD is not white space, so trimming stops at an ill-formed byte.
    if (!is_white_space(cp.value)) break;
    pos += cp.length;
  }
  return text.substr(pos);
}

std::string_view trim_end(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0) {
    const std::size_t length = white_space_before(text, end);
    if (length == 0) break;
    end -= length;
  }
  return text.substr(0, end);
}

std::string_view trim(std::string_view text) { return trim_end(trim_start(text)); }

bool is_blank(std::string_view text) { return trim_start(text).empty(); }

std::vector<std::string_view> split_words(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t pos = 0;
  std::size_t word_start = std::string_view::npos;
  while (pos < text.size()) {
    const CodePoint cp = decode_at(text, pos);
    if (is_white_space(cp.value)) {
      if (word_start != std::string_view::npos) {
        words.push_back(text.substr(word_start, pos - word_start));
        word_start = std::string_view::npos;
      }
    } else if (word_start == std::string_view::npos) {
      word_start = pos;
    }
    pos += cp.length;
  }
  if (word_start != std::string_view::npos) words.push_back(text.substr(word_start));
  return words;
}

std::size_t char_count(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < text.size(); pos += decode_at(text, pos).length) ++count;
  return count;
}

// Example: "a\r\nb\n" gives "a" and "b"; "\n" alone gives one empty line; an empty text gives
// none.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t newline = text.find('\n', start);
    if (newline == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    std::size_t end = newline;
    if (end > start && text[end - 1] == '\r') --end;
    lines.push_back(text.substr(start, end - start));
    start = newline + 1;
  }
  return lines;
}

}  // namespace velloran_core::doc
