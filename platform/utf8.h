// UTF-8 repair for text that comes from outside (paths, engine strings).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// Whether the bytes are well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);

// Length of the longest prefix that is well-formed UTF-8; a character cut
// short at the end is not part of it.
std::size_t valid_utf8_prefix(std::string_view bytes);

// The bytes with every ill-formed sequence replaced by U+FFFD, one
// replacement per maximal ill-formed subpart (as the Unicode standard advises).
std::string to_utf8_lossy(std::string_view bytes);

// Decodes the scalar value starting at byte `pos` and moves `pos` past it.
// An ill-formed sequence gives U+FFFD and moves past its maximal subpart.
char32_t next_char(std::string_view text, std::size_t& pos);

}  // namespace platform
