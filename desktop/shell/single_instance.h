// Keeps one instance of the program per user. The first instance holds an
// exclusive lock on a file and listens on a Unix socket beside it; a later
// launch finds the lock taken, connects, and so asks the first to come
// forward. Needs no session bus, and a killed instance leaves nothing that
// blocks the next launch: the kernel drops its lock and the next first
// instance replaces the stale socket.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/result.h"

typedef struct _GSocketService GSocketService;

namespace shell {

class InstanceGuard {
 public:
  // Becomes the first instance, whose `on_second_launch` then runs on the
  // main loop at each later launch; or tells the running one and returns a
  // guard whose primary() is false.
  static platform::Result<std::unique_ptr<InstanceGuard>, std::string> acquire(
      const std::filesystem::path& folder, std::string_view name,
      std::function<void()> on_second_launch);

  // $XDG_RUNTIME_DIR when set, else a private folder under /tmp, created
  // with mode 0700 and refused unless owned by this user.
  static platform::Result<std::filesystem::path, std::string> runtime_folder(std::string_view name);

  InstanceGuard(const InstanceGuard&) = delete;
  InstanceGuard& operator=(const InstanceGuard&) = delete;
  ~InstanceGuard();

  bool primary() const { return service_ != nullptr; }

 private:
  InstanceGuard(int lock_fd, GSocketService* service, std::function<void()> on_second_launch);

  int lock_fd_;
  GSocketService* service_;
  std::function<void()> on_second_launch_;
};

}  // namespace shell
