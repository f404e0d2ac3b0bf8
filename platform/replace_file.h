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
  // The same, written under the given temporary name (created, or truncated
  // if it exists) instead of a name of its own; `target` is taken as it
  // stands, so a symbolic link there is replaced, not followed.
  static Result<ReplacementFile, std::error_code> create_as(const std::filesystem::path& target,
                                                            const std::filesystem::path& temporary);

  ReplacementFile(ReplacementFile&& other) noexcept;
  ReplacementFile& operator=(ReplacementFile&&) = delete;
  ~ReplacementFile();

  Result<void, std::error_code> write(std::string_view bytes);
  // Gives the new content these permission bits instead of the old file's.
  void set_permissions(unsigned mode) { ::fchmod(fd_, mode & 0777); }
  // Flushes the content to disk and renames it onto the file for good (see
  // rename_durably).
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

// The same through ReplacementFile::create_as: `bytes` go to `temporary`
// first. On failure the temporary file is removed and `path` is untouched.
Result<void, std::error_code> write_through(const std::filesystem::path& temporary,
                                            const std::filesystem::path& path, std::string_view bytes);

// Flushes the open file to disk (fsync, repeated when interrupted).
Result<void, std::error_code> sync_file(int fd);

// Renames `from` onto `to` and flushes the folder that holds `to`, so that
// the new name survives a power cut; `from` must already be flushed (see
// sync_file), or the name may survive with a cut content. A folder that
// cannot be flushed changes nothing about the result.
Result<void, std::error_code> rename_durably(const std::filesystem::path& from,
                                             const std::filesystem::path& to);

// Copies `source` over `target` through a ReplacementFile; the copy takes
// the source's permission bits. When both name the same file (through links
// or not) nothing is done. The source must be a regular file: a folder fails
// with EISDIR, a pipe, device or socket with not_a_regular_file(), without
// waiting for it.
Result<void, std::error_code> copy_replacing(const std::filesystem::path& source,
                                             const std::filesystem::path& target);

}  // namespace platform
