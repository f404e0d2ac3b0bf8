/*
 * FixedText writes into the caller's buffer and never past capacity_, dropping whatever does not
 * fit. The number and escape helpers build their digits in small local arrays and pass them
 * through the char append, so a full buffer cuts them short in the same way.
 */
#include "telemetry/fixed_text.h"

#include <cstring>

#include "platform/utf8.h"

namespace velloran_desktop::telemetry {

void FixedText::append(std::string_view text) {
  // Copies the smaller of the text and the free space: with capacity 8 and size 6, appending
  // "hello" copies "he" and leaves size at 8.
  std::size_t n = text.size() < capacity_ - size_ ? text.size() : capacity_ - size_;
  std::memcpy(data_ + size_, text.data(), n);
  size_ += n;
}

void FixedText::append(char c) {
  if (size_ < capacity_) data_[size_++] = c;
}

void FixedText::append_decimal(uint64_t value) {
  char digits[20];
  int n = 0;
  // Digits come out least significant first and are appended in reverse. The do-while gives "0"
  // for zero, and twenty places hold the largest uint64_t.
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (n > 0) append(digits[--n]);
}

void FixedText::append_hex(uint64_t value) {
  static constexpr char kDigits[] = "0123456789abcdef";
  char digits[16];
  int n = 0;
  do {
    digits[n++] = kDigits[value & 0xF];
    value >>= 4;
  } while (value != 0);
  append("0x");
  while (n > 0) append(digits[--n]);
}

void FixedText::append_repaired(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t begin = pos;
    char32_t c = platform::next_char(text, pos);
    char encoded[4];
    std::size_t length;
    // A well-formed U+FFFD in the input also takes this branch and is written as the same three
    // bytes.
    if (c == U'\uFFFD') {
      encoded[0] = '\xEF', encoded[1] = '\xBF', encoded[2] = '\xBD';
      length = 3;
    } else {
      length = pos - begin;  // well-formed: copy as it stands
      std::memcpy(encoded, text.data() + begin, length);
    }
    // The whole character must fit, so the text never ends partway through a sequence.
    if (capacity_ - size_ < length) return;
    std::memcpy(data_ + size_, encoded, length);
    size_ += length;
  }
}

void FixedText::append_json_string(std::string_view text) {
  append('"');
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': append("\\\""); break;
      case '\\': append("\\\\"); break;
      case '\b': append("\\b"); break;
      case '\f': append("\\f"); break;
      case '\n': append("\\n"); break;
      case '\r': append("\\r"); break;
      case '\t': append("\\t"); break;
      default:
        if (c < 0x20) {
          static constexpr char kDigits[] = "0123456789abcdef";
          append("\\u00");
          append(kDigits[c >> 4]);
          append(kDigits[c & 0xF]);
        } else {
          append(ch);
        }
    }
  }
  append('"');
}

}  // namespace velloran_desktop::telemetry
