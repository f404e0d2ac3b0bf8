// The text rules shared by the translation pipeline: Unicode white space,
// trimming, words and character counts in scalar values.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace velloran_core::mt {

// Unicode White_Space and Alphabetic properties of one scalar value.
bool is_white_space(char32_t c);
bool is_alphabetic(char32_t c);

// Decodes the scalar value that starts at byte `pos` of `text` and moves
// `pos` past it. An ill-formed sequence counts as one U+FFFD.
char32_t next_char(std::string_view text, std::size_t& pos);

// The text without white space at both ends / at the front only.
std::string_view trim(std::string_view text);
std::string_view trim_start(std::string_view text);

// The maximal runs of characters that are not white space, in order.
std::vector<std::string_view> split_words(std::string_view text);
std::size_t count_words(std::string_view text);

// The number of Unicode scalar values.
std::size_t count_chars(std::string_view text);

}  // namespace velloran_core::mt
