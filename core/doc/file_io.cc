#include "core/doc/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/replace_file.h"

namespace velloran_core::doc {
namespace {

Error errno_error(int code) { return Error(std::system_category().message(code)); }

// The system reads a name only up to a NUL byte, so such a path would name
// another file than the one asked for.
bool holds_nul(const std::filesystem::path& path) {
  return path.native().find('\0') != std::string::npos;
}

}  // namespace

Result<std::string> read_file(const std::filesystem::path& path, std::size_t max_bytes,
                              bool* open_failed) {
  if (open_failed != nullptr) *open_failed = true;
  if (holds_nul(path)) return platform::fail(errno_error(EINVAL));
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return platform::fail(errno_error(errno));
  if (open_failed != nullptr) *open_failed = false;
  std::string content;
  // Sized once, so a large package is not copied while the string grows.
  struct stat info;
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
    if (static_cast<std::uintmax_t>(info.st_size) > max_bytes) {
      ::close(fd);
      return fail_with("file too large");
    }
    content.reserve(static_cast<std::size_t>(info.st_size));
  }
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int code = errno;
      ::close(fd);
      return platform::fail(errno_error(code));
    }
    if (n == 0) break;
    // Also for what no size tells: a growing file, a pipe, a device.
    if (static_cast<std::size_t>(n) > max_bytes - content.size()) {
      ::close(fd);
      return fail_with("file too large");
    }
    content.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return content;
}

Error system_error(const std::error_code& code) { return Error(code.message()); }

Result<void> write_file(const std::filesystem::path& target, std::string_view bytes) {
  auto file = platform::ReplacementFile::create(target);
  if (!file) return platform::fail(system_error(file.error()));
  if (auto written = file->write(bytes); !written) return platform::fail(system_error(written.error()));
  if (auto committed = file->commit(); !committed) return platform::fail(system_error(committed.error()));
  return {};
}

}  // namespace velloran_core::doc
