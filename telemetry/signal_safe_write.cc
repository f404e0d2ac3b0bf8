/*
 * Uses only raw POSIX calls and fixed stack buffers, so it can run inside a crash handler;
 * make_folders builds the path one prefix at a time, and write_new_file links its temporary file
 * into place only after write_all has pushed every byte.
 */
#include "telemetry/signal_safe_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace velloran_desktop::telemetry {

namespace {

// A short write advances and loops, and EINTR retries; zero or an error gives false, so a partial
// file is never linked.
bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

void make_folders(const char* folder) {
  char path[kMaxPath];
  // A longer folder is cut to kMaxPath - 1 bytes so that the NUL still fits.
  std::size_t length = strnlen(folder, kMaxPath - 1);
  std::memcpy(path, folder, length);
  path[length] = '\0';
  // Each '/' and the final NUL end a prefix, and starting at 1 skips a leading '/'; "/a/b" makes
  // "/a", then "/a/b", and an existing folder only makes mkdir fail.
  for (std::size_t i = 1; i <= length; ++i) {
    if (path[i] == '/' || path[i] == '\0') {
      char saved = path[i];
      path[i] = '\0';
      mkdir(path, 0777);
      path[i] = saved;
    }
  }
}

void write_new_file(const char* temporary, const char* path, std::string_view content) {
  int fd = open(temporary, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return;
  bool written = write_all(fd, content.data(), content.size());
  close(fd);
  if (written) link(temporary, path);
  unlink(temporary);
}

}  // namespace velloran_desktop::telemetry
