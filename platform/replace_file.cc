#include "platform/replace_file.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <optional>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

namespace fs = std::filesystem;

std::string os_error(int error) { return std::strerror(error); }

// A name beside `target` that no other writer uses: hidden, within the
// 255-byte name limit, unique per process and call.
fs::path temporary_beside(const fs::path& target) {
  static std::atomic<unsigned> counter{0};
  std::string name = target.filename().native().substr(0, 200);
  name = "." + name + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
  return target.parent_path() / name;
}

// An open temporary file that is removed unless it was renamed into place.
class Temporary {
 public:
  explicit Temporary(fs::path target) : target_(std::move(target)), path_(temporary_beside(target_)) {}
  ~Temporary() {
    if (fd_ >= 0) ::close(fd_);
    if (!renamed_) ::unlink(path_.c_str());
  }

  Result<void, std::string> open(std::optional<mode_t> mode) {
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ < 0) return fail(os_error(errno));
    if (mode && ::fchmod(fd_, *mode) != 0) return fail(os_error(errno));
    return {};
  }

  Result<void, std::string> write(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return fail(os_error(errno));
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return {};
  }

  int fd() const { return fd_; }

  Result<void, std::string> commit() {
    if (::fsync(fd_) != 0) return fail(os_error(errno));
    int closed = ::close(fd_);
    fd_ = -1;
    if (closed != 0) return fail(os_error(errno));
    if (::rename(path_.c_str(), target_.c_str()) != 0) return fail(os_error(errno));
    renamed_ = true;
    return {};
  }

 private:
  fs::path target_;
  fs::path path_;
  int fd_ = -1;
  bool renamed_ = false;
};

// The permission bits of an existing file, or nothing.
std::optional<mode_t> existing_mode(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return st.st_mode & 07777;
}

}  // namespace

fs::path final_target(const fs::path& path) {
  fs::path current = path;
  for (int depth = 0; depth < 40; ++depth) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(current, ec))) return current;
    fs::path link = fs::read_symlink(current, ec);
    if (ec) return current;
    current = link.is_absolute() ? link : current.parent_path() / link;
  }
  return current;
}

Result<void, std::string> replace_file(const fs::path& path, std::string_view bytes) {
  fs::path target = final_target(path);
  Temporary temp(target);
  if (auto opened = temp.open(existing_mode(target)); !opened) return opened;
  if (auto written = temp.write(bytes); !written) return written;
  return temp.commit();
}

Result<void, std::string> copy_file_replacing(const fs::path& src, const fs::path& dest) {
  int in = ::open(src.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return fail(os_error(errno));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{in};
  struct stat from {};
  if (::fstat(in, &from) != 0) return fail(os_error(errno));
  if (S_ISDIR(from.st_mode)) return fail(os_error(EISDIR));

  fs::path target = final_target(dest);
  struct stat to {};
  if (::stat(target.c_str(), &to) == 0 && to.st_dev == from.st_dev && to.st_ino == from.st_ino) {
    return {};
  }
  Temporary temp(target);
  if (auto opened = temp.open(from.st_mode & 07777); !opened) return opened;
  char buffer[1 << 16];
  for (;;) {
    ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(os_error(errno));
    if (n == 0) break;
    if (auto written = temp.write({buffer, static_cast<size_t>(n)}); !written) return written;
  }
  return temp.commit();
}

}  // namespace platform
