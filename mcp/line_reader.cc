#include "mcp/line_reader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace velloran_mcp::mcp {

LineReader::LineReader(int fd) : fd_(fd), buffer_(64 * 1024) {}

LineReader::Status LineReader::next(std::string* line) {
  line->clear();
  // Once the input has ended, never read again: on a terminal a second read
  // would wait for more input.
  if (at_end_) return Status::kEnd;
  for (;;) {
    auto first = buffer_.begin() + start_;
    auto last = buffer_.begin() + end_;
    auto newline = std::find(first, last, '\n');
    line->append(first, newline);
    if (newline != last) {
      start_ = static_cast<size_t>(newline - buffer_.begin()) + 1;
      if (!line->empty() && line->back() == '\r') line->pop_back();
      return Status::kLine;
    }
    start_ = end_ = 0;
    ssize_t n = ::read(fd_, buffer_.data(), buffer_.size());
    if (n > 0) {
      end_ = static_cast<size_t>(n);
    } else if (n == 0) {
      at_end_ = true;
      return line->empty() ? Status::kEnd : Status::kLine;
    } else if (errno != EINTR) {
      at_end_ = true;
      return Status::kError;
    }
  }
}

}  // namespace velloran_mcp::mcp
