#include "mcp/text.h"

#include <cstdint>

namespace velloran_mcp {
namespace {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 ||
         c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 ||
         c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Decodes the scalar value at text[*i] and moves *i past it. The text is
// known to be valid UTF-8, so the lead byte gives the length.
char32_t next_scalar(std::string_view text, size_t* i) {
  const auto byte = [&](size_t k) { return static_cast<std::uint8_t>(text[k]); };
  std::uint8_t b0 = byte(*i);
  size_t len = b0 < 0x80 ? 1 : b0 < 0xE0 ? 2 : b0 < 0xF0 ? 3 : 4;
  char32_t c = len == 1 ? b0 : b0 & (0x7F >> len);
  for (size_t k = 1; k < len && *i + k < text.size(); ++k) {
    c = (c << 6) | (byte(*i + k) & 0x3F);
  }
  *i += len;
  return c;
}

}  // namespace

bool is_blank(std::string_view utf8) {
  for (size_t i = 0; i < utf8.size();) {
    if (!is_white_space(next_scalar(utf8, &i))) return false;
  }
  return true;
}

}  // namespace velloran_mcp
