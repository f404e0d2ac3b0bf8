// The single-instance lock file. Its holder writes into it where it
// answers (the path of its socket), so that a later launch finds it there
// whatever runtime folder that launch has.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/result.h"

namespace shell {

// The two system calls behind a lock file. Tests replace them to see what a
// home on a network file system without a lock service, or a lock file of
// another user, does to the guard.
struct LockCalls {
  // Opens `path` for reading and writing, creating it with mode 0600 and
  // never through a link: a descriptor, or -1 with errno set.
  std::function<int(const std::filesystem::path& path)> open;
  // Takes an exclusive lock on `fd`, opened on `path`, without waiting:
  // 0, or -1 with errno set (EWOULDBLOCK while another process holds it).
  std::function<int(int fd, const std::filesystem::path& path)> try_lock;

  static LockCalls system();
};

class LockFile {
 public:
  static platform::Result<LockFile, std::string> open(const std::filesystem::path& path,
                                                      const LockCalls& calls);

  LockFile(LockFile&& other) noexcept;
  LockFile& operator=(LockFile&& other) noexcept;
  LockFile(const LockFile&) = delete;
  LockFile& operator=(const LockFile&) = delete;
  // Closes the file, which gives the lock up.
  ~LockFile();

  const std::filesystem::path& path() const { return path_; }

  // True once this process holds the lock, false while another holds it.
  platform::Result<bool, std::string> try_lock();

  // For the holder only: where it answers later launches, or, with nothing,
  // that it answers none.
  void set_address(const std::optional<std::filesystem::path>& socket);

  // Where the holder answers, as it wrote it; nothing while it has written
  // no address, or only part of one.
  std::optional<std::filesystem::path> address() const;

 private:
  LockFile(int fd, std::filesystem::path path, const LockCalls& calls);

  int fd_;
  std::filesystem::path path_;
  std::function<int(int, const std::filesystem::path&)> try_lock_;
};

}  // namespace shell
