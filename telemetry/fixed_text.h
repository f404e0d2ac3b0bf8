// Text building into a buffer given by the caller, for the crash hook's
// signal path: nothing here allocates, locks or calls anything that is not
// safe inside a signal handler.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace velloran_desktop::telemetry {

class FixedText {
 public:
  FixedText(char* buffer, std::size_t capacity) : data_(buffer), capacity_(capacity) {}

  // Appends as much as fits; what does not fit is dropped.
  void append(std::string_view text);
  void append(char c);
  void append_decimal(uint64_t value);
  void append_hex(uint64_t value);  // "0x" and lower-case digits
  // Appends `text` with every ill-formed UTF-8 sequence replaced by U+FFFD;
  // stops before a character that does not fit.
  void append_repaired(std::string_view text);
  // Appends `text` (valid UTF-8) as a quoted JSON string.
  void append_json_string(std::string_view text);

  char* data() { return data_; }
  std::size_t size() const { return size_; }
  std::string_view view() const { return {data_, size_}; }
  void resize(std::size_t size) { size_ = size < size_ ? size : size_; }
  void clear() { size_ = 0; }

 private:
  char* data_;
  std::size_t capacity_;
  std::size_t size_ = 0;
};

}  // namespace velloran_desktop::telemetry
