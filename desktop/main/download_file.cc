/*
 * DownloadFile owns one raw descriptor, which open reopens and close or the destructor releases;
 * write loops until every byte is out. The parse helpers read the Content-Range values of partial
 * and 416 answers.
 */
#include "desktop/main/download_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/platform.h"
#include "platform/replace_file.h"
#include "platform/text.h"

namespace velloran_desktop {

platform::Result<void, std::string> DownloadFile::open(const std::filesystem::path& path, bool append) {
  close();
  // Append mode omits O_CREAT, so opening a missing file fails instead of creating one.
  const int flags = append ? O_WRONLY | O_APPEND | O_CLOEXEC : O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC;
  fd_ = ::open(path.c_str(), flags, 0666);
  if (fd_ < 0) return platform::fail(platform::os_error_text(errno));
  return {};
}

platform::Result<void, std::string> DownloadFile::write(std::string_view bytes) {
  // Short writes loop on the rest and EINTR retries; any other error stops the write.
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return platform::fail(platform::os_error_text(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

platform::Result<void, std::string> DownloadFile::sync() {
  if (auto synced = platform::sync_file(fd_); !synced) return platform::fail(synced.error().message());
  return {};
}

void DownloadFile::close() {
  // Resetting to -1 lets close run again without touching a descriptor.
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::string read_head(const std::filesystem::path& path, std::size_t count) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string head(count, '\0');
  // One pread: a shorter file gives fewer bytes, and a read error gives an empty string.
  const ssize_t n = ::pread(fd, head.data(), count, 0);
  ::close(fd);
  head.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return head;
}

std::optional<ContentRange> parse_content_range(std::string_view value) {
  if (!value.starts_with("bytes ")) return std::nullopt;
  value.remove_prefix(6);
  const auto dash = value.find('-');
  const auto slash = value.find('/');
  // A slash before the dash, or either one missing, is rejected.
  if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash) return std::nullopt;
  auto first = platform::parse_decimal(value.substr(0, dash));
  auto last = platform::parse_decimal(value.substr(dash + 1, slash - dash - 1));
  // A range ending before it starts, such as "bytes 9-5/10", is rejected.
  if (!first || !last || *last < *first) return std::nullopt;
  ContentRange range{*first, *last, std::nullopt};
  const std::string_view total = value.substr(slash + 1);
  if (total != "*") {
    range.total = platform::parse_decimal(total);
    // The total must exceed the last byte: "bytes 100-999/1000" passes, "bytes 100-999/999" fails.
    if (!range.total || *range.total <= *last) return std::nullopt;
  }
  return range;
}

std::optional<std::uint64_t> parse_unsatisfied_range(std::string_view value) {
  constexpr std::string_view kPrefix = "bytes */";
  if (!value.starts_with(kPrefix)) return std::nullopt;
  return platform::parse_decimal(value.substr(kPrefix.size()));
}

}  // namespace velloran_desktop
