/*
 * Replaces a file's content by writing the new bytes under a hidden temporary name in the same
 * folder, flushing them and renaming that file onto the target. ReplacementFile owns the temporary
 * file's descriptor. create or create_as opens it, write adds bytes, and commit syncs, closes and
 * renames through rename_durably. The destructor discards an instance that was never committed.
 * write_replacing, write_through and copy_replacing are built on it. create first resolves
 * symbolic links with link_target, so a link keeps pointing at the file that receives the content.
 */
#include "platform/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <random>
#include <string>

namespace platform {
namespace {

// Reads errno at once, so it must run before any other call that can change errno; copy_replacing
// saves the error before close for this reason.
std::error_code last_error() { return std::error_code(errno, std::system_category()); }

Failure<std::error_code> fail_errno(int code) { return fail(std::error_code(code, std::system_category())); }

// The system reads a name only up to a NUL byte, so such a path would name
// another file than the one asked for.
bool holds_nul(const std::filesystem::path& path) {
  return path.native().find('\0') != std::string::npos;
}

std::string temp_name(const std::filesystem::path& file) {
  // The process id separates processes, the seed separates runs that reuse a process id, and the
  // counter separates names within one process, e.g. ".notes.txt.tmp-4242-<seed>-0", then "-1".
  static std::atomic<unsigned> counter{0};
  static const unsigned seed = std::random_device{}();
  // Only the start of the file's name: a name near the system's limit of
  // 255 bytes must not make its temporary name too long to create.
  constexpr std::size_t kNameBytes = 64;
  std::string name = ".";
  // A 200-byte name keeps its first 64 bytes, so the whole temporary name stays far below the
  // limit.
  name += file.filename().string().substr(0, kNameBytes);
  name += ".tmp-";
  name += std::to_string(getpid());
  name += '-';
  name += std::to_string(seed);
  name += '-';
  name += std::to_string(counter++);
  return name;
}

// Replacing a file keeps who may read and write it, as truncating it would;
// the special bits would give the new content powers the old one may never
// have had.
void keep_permissions(int fd, const std::filesystem::path& file) {
  struct stat existing;
  // stat follows links, so the permissions come from the file itself; masking with 0777 drops the
  // special bits. If the file is missing or not regular, the mode from creation stays.
  if (::stat(file.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) ::fchmod(fd, existing.st_mode & 0777);
}

// Writes the bytes into a new content and commits it.
Result<void, std::error_code> fill(Result<ReplacementFile, std::error_code> out, std::string_view bytes) {
  // out is taken by value, so on a write or commit failure its destructor removes the temporary
  // file when fill returns.
  if (!out) return fail(out.error());
  if (auto written = out->write(bytes); !written) return written;
  return out->commit();
}

}  // namespace

// The category object is static, so every call returns an error_code that compares equal to the
// others.
std::error_code not_a_regular_file() {
  class Category : public std::error_category {
   public:
    const char* name() const noexcept override { return "copy"; }
    std::string message(int) const override { return "the source is not a regular file"; }
  };
  static const Category category;
  return std::error_code(1, category);
}

Result<std::filesystem::path, std::error_code> link_target(const std::filesystem::path& path) {
  if (holds_nul(path)) return fail_errno(EINVAL);
  // A chain of 40 links still resolves; the 41st link found ends the loop with ELOOP.
  constexpr int kMaxLinks = 40;  // the kernel's own limit for a path
  std::filesystem::path current = path;
  for (int links = 0; links <= kMaxLinks; ++links) {
    struct stat info;
    // An lstat failure also ends the chain, which is how a link to a missing file gives that
    // missing file's path.
    if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return current;
    std::error_code ec;
    std::filesystem::path next = std::filesystem::read_symlink(current, ec);
    if (ec) return fail(ec);
    // A relative link target is read from the link's own folder: /d/a pointing to "b" gives /d/b.
    current = next.is_absolute() ? next : current.parent_path() / next;
  }
  return fail_errno(ELOOP);
}

Result<ReplacementFile, std::error_code> ReplacementFile::create(const std::filesystem::path& target) {
  auto file = link_target(target);
  if (!file) return fail(file.error());
  std::filesystem::path folder = file->parent_path();
  // A bare file name has an empty parent, so the temporary file goes in the current folder.
  if (folder.empty()) folder = ".";
  for (int attempt = 0;; ++attempt) {
    std::filesystem::path temp = folder / temp_name(*file);
    // 0666 before the creation mask, as for any new file of the user's.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      // After 100 retries the EEXIST error is returned.
      if (errno == EEXIST && attempt < 100) continue;
      return fail(last_error());
    }
    keep_permissions(fd, *file);
    return ReplacementFile(std::move(*file), std::move(temp), fd);
  }
}

Result<ReplacementFile, std::error_code> ReplacementFile::create_as(const std::filesystem::path& target,
                                                                   const std::filesystem::path& temporary) {
  if (holds_nul(target) || holds_nul(temporary)) return fail_errno(EINVAL);
  // O_TRUNC instead of O_EXCL: an existing file at the given temporary name is reused and emptied.
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return fail(last_error());
  keep_permissions(fd, target);
  return ReplacementFile(target, temporary, fd);
}

ReplacementFile::ReplacementFile(ReplacementFile&& other) noexcept
    : file_(std::move(other.file_)),
      temp_(std::move(other.temp_)),
      fd_(other.fd_),
      committed_(other.committed_) {
  // The moved-from object looks committed with no descriptor, so its destructor neither closes the
  // descriptor nor removes the temporary name that now belongs to the new owner.
  other.fd_ = -1;
  other.committed_ = true;
}

ReplacementFile::~ReplacementFile() {
  if (!committed_) discard();
}

void ReplacementFile::discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  ::unlink(temp_.c_str());
  committed_ = true;
}

Result<void, std::error_code> ReplacementFile::write(std::string_view bytes) {
  while (!bytes.empty()) {
    // write may take fewer bytes than offered; the loop drops what was written and retries until
    // nothing is left, and retries on EINTR.
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(last_error());
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

Result<void, std::error_code> ReplacementFile::commit() {
  // The first error wins: a close error is kept only when fsync succeeded, and the descriptor is
  // never used again either way.
  auto synced = sync_file(fd_);
  int code = synced ? 0 : synced.error().value();
  if (::close(fd_) != 0 && code == 0) code = errno;
  fd_ = -1;
  // The rename happens only if sync and close both succeeded; otherwise their error takes the same
  // discard path.
  auto renamed = code == 0 ? rename_durably(temp_, file_) : fail_errno(code);
  if (!renamed) {
    // fd_ is already -1, so discard only removes the temporary file, which still exists after a
    // failed rename.
    discard();
    return renamed;
  }
  // The temporary name is now the file's, so the destructor must not unlink it.
  committed_ = true;
  return {};
}

Result<void, std::error_code> write_replacing(const std::filesystem::path& path,
                                              std::string_view bytes) {
  return fill(ReplacementFile::create(path), bytes);
}

Result<void, std::error_code> write_through(const std::filesystem::path& temporary,
                                            const std::filesystem::path& path, std::string_view bytes) {
  return fill(ReplacementFile::create_as(path, temporary), bytes);
}

Result<void, std::error_code> sync_file(int fd) {
  while (::fsync(fd) != 0) {
    if (errno != EINTR) return fail(last_error());
  }
  return {};
}

Result<void, std::error_code> rename_durably(const std::filesystem::path& from,
                                             const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return fail(last_error());
  const std::filesystem::path folder = to.parent_path();
  // The folder is opened only to flush it; failing to open or flush it leaves the result
  // unchanged.
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
  return {};
}

Result<void, std::error_code> copy_replacing(const std::filesystem::path& source,
                                             const std::filesystem::path& target) {
  if (holds_nul(source)) return fail_errno(EINVAL);
  // Opening a pipe waits for its writer, for ever when there is none; without
  // blocking, the check below turns it away. A regular file reads the same
  // either way.
  const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  // A missing source fails here with ENOENT, before anything is created at the target.
  if (in < 0) return fail(last_error());
  struct stat from, to;
  if (::fstat(in, &from) != 0) {
    const std::error_code error = last_error();
    ::close(in);
    return fail(error);
  }
  if (!S_ISREG(from.st_mode)) {
    ::close(in);
    return fail(S_ISDIR(from.st_mode) ? std::error_code(EISDIR, std::system_category()) : not_a_regular_file());
  }
  // stat follows links, so a target that is a link to the source counts as the same file. A
  // missing target fails stat, and the copy goes on to create it.
  if (::stat(target.c_str(), &to) == 0 && from.st_dev == to.st_dev && from.st_ino == to.st_ino) {
    ::close(in);
    return {};
  }
  auto out = ReplacementFile::create(target);
  if (!out) {
    ::close(in);
    return fail(out.error());
  }
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      const std::error_code error = last_error();
      ::close(in);
      return fail(error);
    }
    if (n == 0) break;
    // On a failed write, out is left uncommitted and its destructor removes the temporary file.
    if (auto written = out->write(std::string_view(buffer, static_cast<std::size_t>(n))); !written) {
      ::close(in);
      return written;
    }
  }
  ::close(in);
  // The source's bits replace the ones keep_permissions copied from the old file; 04640 becomes
  // 0640.
  out->set_permissions(from.st_mode);
  return out->commit();
}

}  // namespace platform
