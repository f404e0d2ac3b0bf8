#include "core/doc/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <random>
#include <system_error>

namespace velloran_core::doc {
namespace {

Error system_error(int code) { return Error(std::system_category().message(code)); }

std::string temp_name(const std::filesystem::path& target) {
  static std::atomic<unsigned> counter{0};
  static const unsigned seed = std::random_device{}();
  // Only the start of the target's name: a name near the system's limit of
  // 255 bytes must not make its temporary name too long to create.
  constexpr std::size_t kNameBytes = 64;
  std::string name = ".";
  name += target.filename().string().substr(0, kNameBytes);
  name += ".tmp-";
  name += std::to_string(getpid());
  name += '-';
  name += std::to_string(seed);
  name += '-';
  name += std::to_string(counter++);
  return name;
}

// The system reads a name only up to a NUL byte, so such a path would name
// another file than the one asked for.
bool holds_nul(const std::filesystem::path& path) {
  return path.native().find('\0') != std::string::npos;
}

}  // namespace

Result<std::string> read_file(const std::filesystem::path& path, bool* open_failed) {
  if (open_failed != nullptr) *open_failed = true;
  if (holds_nul(path)) return platform::fail(system_error(EINVAL));
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return platform::fail(system_error(errno));
  if (open_failed != nullptr) *open_failed = false;
  std::string content;
  // Sized once, so a large package is not copied while the string grows.
  struct stat info;
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
    content.reserve(static_cast<std::size_t>(info.st_size));
  }
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int code = errno;
      ::close(fd);
      return platform::fail(system_error(code));
    }
    if (n == 0) break;
    content.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return content;
}

Result<OutputFile> OutputFile::create(const std::filesystem::path& target) {
  if (holds_nul(target)) return platform::fail(system_error(EINVAL));
  std::filesystem::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  for (int attempt = 0;; ++attempt) {
    std::filesystem::path temp = folder / temp_name(target);
    // 0666 before the creation mask, as for any new file of the user's.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST && attempt < 100) continue;
      return platform::fail(system_error(errno));
    }
    // Replacing an existing file keeps its permissions, as truncating it would.
    struct stat existing;
    if (::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
      ::fchmod(fd, existing.st_mode & 07777);
    }
    return OutputFile(target, std::move(temp), fd);
  }
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : target_(std::move(other.target_)),
      temp_(std::move(other.temp_)),
      fd_(other.fd_),
      committed_(other.committed_) {
  other.fd_ = -1;
  other.committed_ = true;
}

OutputFile::~OutputFile() {
  if (!committed_) discard();
}

void OutputFile::discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  ::unlink(temp_.c_str());
  committed_ = true;
}

Result<void> OutputFile::write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return platform::fail(system_error(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

Result<void> OutputFile::commit() {
  int code = ::fsync(fd_) == 0 ? 0 : errno;
  if (::close(fd_) != 0 && code == 0) code = errno;
  fd_ = -1;
  if (code != 0) {
    discard();
    return platform::fail(system_error(code));
  }
  if (::rename(temp_.c_str(), target_.c_str()) != 0) {
    const int code = errno;
    discard();
    return platform::fail(system_error(code));
  }
  committed_ = true;
  return {};
}

Result<void> write_file(const std::filesystem::path& target, std::string_view bytes) {
  auto file = OutputFile::create(target);
  if (!file) return platform::fail(std::move(file).error());
  if (auto written = file->write(bytes); !written) return written;
  return file->commit();
}

}  // namespace velloran_core::doc
