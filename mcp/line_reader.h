// Reads newline-delimited lines from a file descriptor.
#pragma once

#include <string>
#include <vector>

namespace velloran_mcp::mcp {

class LineReader {
 public:
  enum class Status { kLine, kEnd, kError };

  explicit LineReader(int fd);

  // Reads the next line into *line. A line ends at "\n", which is removed
  // together with one "\r" right before it. A last line that the input ends
  // without "\n" is returned as it stands. Interrupted reads are retried;
  // any other read error gives kError.
  Status next(std::string* line);

 private:
  int fd_;
  std::vector<char> buffer_;
  size_t start_ = 0;  // first unread byte in buffer_
  size_t end_ = 0;    // one past the last byte read into buffer_
  bool at_end_ = false;
};

}  // namespace velloran_mcp::mcp
