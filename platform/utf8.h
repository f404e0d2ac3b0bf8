// UTF-8 repair for text that comes from outside (paths, engine strings).
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Whether the bytes are well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);

// The bytes with every ill-formed sequence replaced by U+FFFD, one
// replacement per maximal ill-formed subpart (as the Unicode standard advises).
std::string to_utf8_lossy(std::string_view bytes);

}  // namespace platform
