// Replacing a file so that it only ever holds its old content or the whole
// new one: the new content is written under a temporary name beside the
// file and renamed onto it once complete.
#pragma once

#include <filesystem>
#include <string_view>
#include <system_error>

#include <sys/stat.h>

#include "platform/result.h"

namespace platform {

// The file that writing to `path` would reach: symbolic links followed to
// the end of their chain (a link to a missing file gives that file's path).
// Fails with ELOOP for a chain longer than the system's own limit.
Result<std::filesystem::path, std::error_code> link_target(const std::filesystem::path& path);

// A new content for `target`, written beside the file that `target` finally
// names (see link_target), so that a symbolic link stays a link and its
// file gets the content. Until commit() the file is untouched, so it may be
// the very file the content is made from; dropped uncommitted, the
// temporary file is removed. A replaced file keeps its permission bits
// (never the set-user-id, set-group-id or sticky bits).
class ReplacementFile {
 public:
  static Result<ReplacementFile, std::error_code> create(const std::filesystem::path& target);

  ReplacementFile(ReplacementFile&& other) noexcept;
  ReplacementFile& operator=(ReplacementFile&&) = delete;
  ~ReplacementFile();

  Result<void, std::error_code> write(std::string_view bytes);
  // Gives the new content these permission bits instead of the old file's.
  void set_permissions(unsigned mode) { ::fchmod(fd_, mode & 0777); }
  // Flushes the content to disk and renames it onto the file.
  Result<void, std::error_code> commit();

 private:
  ReplacementFile(std::filesystem::path file, std::filesystem::path temp, int fd)
      : file_(std::move(file)), temp_(std::move(temp)), fd_(fd) {}
  void discard();

  std::filesystem::path file_;  // the link chain's end
  std::filesystem::path temp_;
  int fd_ = -1;
  bool committed_ = false;
};

// The error of a copy whose source is a pipe, a device or a socket.
std::error_code not_a_regular_file();

// Replaces (or creates) the file at `path` with `bytes` through a
// ReplacementFile.
Result<void, std::error_code> write_replacing(const std::filesystem::path& path,
                                              std::string_view bytes);

// Copies `source` over `target` through a ReplacementFile; the copy takes
// the source's permission bits. When both name the same file (through links
// or not) nothing is done. The source must be a regular file: a folder fails
// with EISDIR, a pipe, device or socket with not_a_regular_file(), without
// waiting for it.
Result<void, std::error_code> copy_replacing(const std::filesystem::path& source,
                                             const std::filesystem::path& target);

}  // namespace platform
