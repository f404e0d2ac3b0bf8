/*
 * Returns views into the text, which must outlive them; an empty text gives no lines.
 */
#include "core/doc/lines.h"

namespace velloran_core::doc {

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
    // Only a "\r" inside this line is dropped; for an empty line at offset 0, end - 1 would wrap.
    if (end > start && text[end - 1] == '\r') --end;
    lines.push_back(text.substr(start, end - start));
    start = newline + 1;
  }
  return lines;
}

}  // namespace velloran_core::doc
