// The text rules every module shares: white space is the Unicode White_Space
// property, trimming removes it at the ends, a word is a maximal run of
// characters that are not white space, and characters are scalar values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

bool is_white_space(char32_t c);

std::string_view trim(std::string_view text);
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);

// Empty or white space only.
bool is_blank(std::string_view text);

std::vector<std::string_view> split_words(std::string_view text);

// Whether two texts are equal ignoring the case of ASCII letters only.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);

// The text with its ASCII letters lower-cased and every other byte kept.
std::string ascii_lower(std::string_view text);

// An unsigned 64-bit decimal number made of ASCII digits only, the whole
// text (no sign, no blanks); nothing otherwise, and on overflow.
std::optional<std::uint64_t> parse_decimal(std::string_view text);

// The number of Unicode scalar values (an ill-formed sequence counts as one).
std::size_t count_chars(std::string_view text);

}  // namespace platform
