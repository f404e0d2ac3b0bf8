// Text rules shared by the document formats: Unicode white space, trimming,
// words, lines and character counts.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace velloran_core::doc {

// Whether a code point has the Unicode White_Space property.
bool is_white_space(char32_t c);

// The text without white space at its start, its end, or both.
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);
std::string_view trim(std::string_view text);

// Empty or white space only.
bool is_blank(std::string_view text);

// The maximal runs of characters that are not white space.
std::vector<std::string_view> split_words(std::string_view text);

// The number of Unicode scalar values; an ill-formed byte counts as one.
std::size_t char_count(std::string_view text);

// The lines of a text: cut at each "\n", a "\r" just before it dropped; a
// final "\n" leaves no empty line behind it.
std::vector<std::string_view> split_lines(std::string_view text);

}  // namespace velloran_core::doc
