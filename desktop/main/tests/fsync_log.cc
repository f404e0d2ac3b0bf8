#include "desktop/main/tests/fsync_log.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <mutex>

namespace velloran_desktop::testing {
namespace {

std::mutex synced_mutex;
std::vector<std::string> synced;

}  // namespace

std::vector<std::string> fsynced_paths() {
  std::lock_guard lock(synced_mutex);
  return synced;
}

void clear_fsync_log() {
  std::lock_guard lock(synced_mutex);
  synced.clear();
}

}  // namespace velloran_desktop::testing

// Defined in the program itself, this fsync is the one the linked libraries
// call: it notes the file's current path and then flushes it.
extern "C" int fsync(int fd) {
  char path[4096];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = ::readlink(link.c_str(), path, sizeof path);
  {
    std::lock_guard lock(velloran_desktop::testing::synced_mutex);
    velloran_desktop::testing::synced.emplace_back(path, n > 0 ? static_cast<std::size_t>(n) : 0);
  }
  return static_cast<int>(::syscall(SYS_fsync, fd));
}
