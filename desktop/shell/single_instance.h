// Keeps one instance of the program per configuration folder. The first
// instance holds an exclusive lock on a file in that folder, listens on a
// Unix socket in its runtime folder and writes the socket's path into the
// lock file; a later launch finds the lock taken, reads where the first
// answers, connects, and so asks the first to come forward, which answers
// once it has. The lock and the address sit with the files they protect, so
// that a launch from another session, from cron or after su, whose runtime
// folder differs or is missing, still reaches the first. Needs no session
// bus, and a killed instance leaves nothing that blocks the next launch:
// the kernel drops its lock and the next first instance replaces the stale
// socket and address.
//
// Where the configuration folder's lock cannot be used (the lock file is a
// link or another user's, or the folder's file system has no locks), the
// lock is kept in the runtime folder instead, keyed by the configuration
// folder as the socket is. Where neither can be had, acquire() fails, and
// the program must not start.
//
// An instance that is leaving stops answering but keeps the lock until its
// process ends, so that two instances never work in the same configuration
// folder. A launch that gets no answer waits for the lock and then starts as
// the first instance.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/shell/lock_file.h"
#include "platform/result.h"

typedef struct _GSocketService GSocketService;

namespace shell {

class InstanceGuard {
 public:
  enum class Role {
    kFirst,       // this process is the running instance
    kHandedOver,  // the running instance has taken the launch over
    kBlocked,     // another instance holds the lock but neither answers nor ends
  };

  // Longer than a leaving instance's exit, and than a starting one takes to
  // answer on a loaded machine.
  static constexpr std::chrono::milliseconds kPatience{10'000};

  struct Folders {
    std::filesystem::path config;                  // holds the lock; created when missing
    std::optional<std::filesystem::path> runtime;  // holds the socket; none without a safe one
  };

  // Becomes the first instance on `folders.config`, whose
  // `on_second_launch` then runs on the main loop at each later launch; or
  // hands over to the running one; or, when the running one neither answers
  // nor ends within `patience`, returns a guard whose role is kBlocked.
  // Fails when no lock can be taken at all.
  static platform::Result<std::unique_ptr<InstanceGuard>, std::string> acquire(
      const Folders& folders, std::string_view name, std::function<void()> on_second_launch,
      std::chrono::milliseconds patience = kPatience, const LockCalls& calls = LockCalls::system());

  // $XDG_RUNTIME_DIR when set, else a private folder under /tmp, created
  // with mode 0700 and refused unless owned by this user.
  static platform::Result<std::filesystem::path, std::string> runtime_folder(std::string_view name);

  InstanceGuard(const InstanceGuard&) = delete;
  InstanceGuard& operator=(const InstanceGuard&) = delete;
  // Stops answering and gives the lock up.
  ~InstanceGuard();

  Role role() const { return role_; }

  // For a first instance: the lock file it holds, and why the configuration
  // folder's own could not be used when it holds one in the runtime folder
  // instead (empty when it holds the configuration folder's).
  const std::filesystem::path& lock_path() const { return lock_->path(); }
  const std::string& config_lock_problem() const { return config_lock_problem_; }

  // Why later launches cannot reach this first instance (no runtime folder,
  // or its socket could not be made); empty when they can. Such an instance
  // keeps the lock all the same, so none starts beside it.
  const std::string& unreachable() const { return unreachable_; }

  // The first instance's exit has begun: later launches get no answer from
  // here any more and wait for the lock, which stays held until the guard
  // goes.
  void stop_answering();

 private:
  explicit InstanceGuard(Role role) : role_(role) {}
  InstanceGuard(LockFile lock, std::string config_lock_problem);

  Role role_;
  std::optional<LockFile> lock_;
  std::string config_lock_problem_;
  GSocketService* service_ = nullptr;
  std::filesystem::path socket_path_;
  std::function<void()> on_second_launch_;
  std::string unreachable_;
};

}  // namespace shell
