/*
 * Holds the descriptor of a single-instance lock file, opened and locked through replaceable
 * LockCalls, and keeps the holder's socket address as the file's text. open makes the LockFile,
 * try_lock takes an exclusive lock without waiting, and the holder writes its address with
 * set_address for later launches to read with address(). Moves hand the descriptor over and leave
 * -1 behind, so only one object closes it.
 */
#include "desktop/shell/lock_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <utility>

#include "platform/platform.h"

namespace shell {
namespace {

// Far longer than any socket address, which the kernel limits to 108 bytes.
constexpr std::size_t kMaxAddress = 4096;

std::string errno_text(const std::string& what, const std::filesystem::path& path) {
  return what + " " + platform::path_to_text(path) + ": " + platform::os_error_text(errno);
}

}  // namespace

LockCalls LockCalls::system() {
  return {
      .open = [](const std::filesystem::path& path) {
        // O_NOFOLLOW fails on a link in place of the file, and O_CLOEXEC keeps child processes
        // from inheriting the descriptor.
        return ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
      },
      .try_lock = [](int fd, const std::filesystem::path&) { return flock(fd, LOCK_EX | LOCK_NB); },
  };
}

platform::Result<LockFile, std::string> LockFile::open(const std::filesystem::path& path,
                                                       const LockCalls& calls) {
  int fd = calls.open(path);
  if (fd < 0) return platform::fail(errno_text("cannot open", path));
  return LockFile(fd, path, calls);
}

LockFile::LockFile(int fd, std::filesystem::path path, const LockCalls& calls)
    : fd_(fd), path_(std::move(path)), try_lock_(calls.try_lock) {}

LockFile::LockFile(LockFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      path_(std::move(other.path_)),
      try_lock_(std::move(other.try_lock_)) {}

LockFile& LockFile::operator=(LockFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
    try_lock_ = std::move(other.try_lock_);
  }
  return *this;
}

LockFile::~LockFile() {
  if (fd_ >= 0) close(fd_);
}

platform::Result<bool, std::string> LockFile::try_lock() {
  if (try_lock_(fd_, path_) == 0) return true;
  // Only EWOULDBLOCK means another holder; any other errno becomes an error text.
  if (errno == EWOULDBLOCK) return false;
  return platform::fail(errno_text("cannot lock", path_));
}

// The address is the socket's path and a newline, written at once; a reader
// that finds no newline has caught the holder writing.
void LockFile::set_address(const std::optional<std::filesystem::path>& socket) {
  // Truncating first clears any old address; with nothing given the file stays empty, and when
  // truncating fails nothing is written.
  if (ftruncate(fd_, 0) != 0 || !socket) return;
  std::string line = socket->native() + "\n";
  if (pwrite(fd_, line.data(), line.size(), 0) != static_cast<ssize_t>(line.size())) {
    // Half an address would send later launches astray.
    (void)ftruncate(fd_, 0);
  }
}

std::optional<std::filesystem::path> LockFile::address() const {
  char text[kMaxAddress];
  ssize_t size = pread(fd_, text, sizeof text, 0);
  // One byte or less holds no address, and a full buffer may be cut short: "/run/a.sock\n" reads
  // as 12 bytes and yields /run/a.sock.
  if (size <= 1 || static_cast<std::size_t>(size) == sizeof text) return std::nullopt;
  std::string_view line(text, static_cast<std::size_t>(size));
  if (line.back() != '\n') return std::nullopt;
  line.remove_suffix(1);
  // The address must be absolute and hold no newline or NUL byte; the two-character view includes
  // the NUL.
  if (line.front() != '/' || line.find_first_of(std::string_view("\n\0", 2)) != std::string_view::npos) {
    return std::nullopt;
  }
  return std::filesystem::path(std::string(line));
}

}  // namespace shell
