/*
 * Decodes and checks UTF-8 by one rule, sequence_length, which every public function here uses to
 * step through the bytes. A well-formed sequence advances by its length and an ill-formed one by
 * its maximal subpart, so next_char, valid_utf8_prefix and to_utf8_lossy all agree on where
 * characters start.
 */
#include "platform/utf8.h"

namespace platform {
namespace {

// Length of the well-formed sequence starting at s[i], or 0 when the bytes
// there are ill-formed; *bad receives how many bytes the ill-formed subpart
// covers.
size_t sequence_length(std::string_view s, size_t i, size_t* bad) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char b0 = byte(i);
  *bad = 1;
  if (b0 < 0x80) return 1;
  size_t len;
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    // Following the standard's table, only the second byte's range narrows: 0xE0 needs 0xA0 or
    // more to bar overlong forms, 0xED allows at most 0x9F to bar surrogates, and 0xF0 and 0xF4
    // bound the result to U+10000..U+10FFFF.
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    // Continuation bytes, the overlong leads 0xC0 and 0xC1, and leads above 0xF4 start no
    // sequence, so each is a one-byte bad subpart.
    return 0;
  }
  for (size_t k = 1; k < len; ++k) {
    if (i + k >= s.size()) return 0;
    unsigned char b = byte(i + k);
    if (b < lo || b > hi) return 0;
    lo = 0x80;
    hi = 0xBF;
    *bad = k + 1;
  }
  return len;
}

}  // namespace

// pos must be below text.size(), because sequence_length reads text[pos] unchecked.
char32_t next_char(std::string_view text, std::size_t& pos) {
  size_t bad;
  size_t len = sequence_length(text, pos, &bad);
  if (len == 0) {
    pos += bad;
    return U'\uFFFD';
  }
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[pos + k]); };
  char32_t c;
  switch (len) {
    case 1: c = byte(0); break;
    case 2: c = (byte(0) & 0x1Fu) << 6 | (byte(1) & 0x3Fu); break;
    case 3: c = (byte(0) & 0x0Fu) << 12 | (byte(1) & 0x3Fu) << 6 | (byte(2) & 0x3Fu); break;
    default:
      c = (byte(0) & 0x07u) << 18 | (byte(1) & 0x3Fu) << 12 | (byte(2) & 0x3Fu) << 6 | (byte(3) & 0x3Fu);
  }
  pos += len;
  return c;
}

std::size_t valid_utf8_prefix(std::string_view bytes) {
  size_t bad;
  size_t i = 0;
  while (i < bytes.size()) {
    size_t len = sequence_length(bytes, i, &bad);
    if (len == 0) break;
    i += len;
  }
  return i;
}

bool is_valid_utf8(std::string_view bytes) { return valid_utf8_prefix(bytes) == bytes.size(); }

std::string to_utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  size_t bad;
  for (size_t i = 0; i < bytes.size();) {
    size_t len = sequence_length(bytes, i, &bad);
    if (len == 0) {
      out += "\xEF\xBF\xBD";
      i += bad;
    } else {
      out.append(bytes.substr(i, len));
      i += len;
    }
  }
  return out;
}

}  // namespace platform
