// The partial file that a download writes into: opened once the answer is
// known, written piece by piece, closed before it is renamed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace velloran_desktop {

class DownloadFile {
 public:
  DownloadFile() = default;
  DownloadFile(const DownloadFile&) = delete;
  DownloadFile& operator=(const DownloadFile&) = delete;
  ~DownloadFile() { close(); }

  // Appends to an existing file (never creates one), or creates/truncates it.
  platform::Result<void, std::string> open(const std::filesystem::path& path, bool append);
  platform::Result<void, std::string> write(std::string_view bytes);
  // Flushes the file to stable storage.
  platform::Result<void, std::string> sync();
  void close();

 private:
  int fd_ = -1;
};

// The first bytes of a file (up to `count`); empty when it cannot be read.
std::string read_head(const std::filesystem::path& path, std::size_t count);

// Parses "bytes <first>-<last>/<total>" (total may be "*"); false otherwise.
struct ContentRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  std::optional<std::uint64_t> total;
};
std::optional<ContentRange> parse_content_range(std::string_view value);

// Parses "bytes */<total>", the Content-Range of a 416 answer; false otherwise.
std::optional<std::uint64_t> parse_unsatisfied_range(std::string_view value);

}  // namespace velloran_desktop
