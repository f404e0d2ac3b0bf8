// Keeps one instance of the program per configuration folder. The first
// instance holds an exclusive lock on a file in that folder and listens on a
// Unix socket in the runtime folder; a later launch finds the lock taken,
// connects, and so asks the first to come forward, which answers once it
// has. The lock sits with the files it protects, so that a launch from
// another session, from cron or after su, whose runtime folder differs,
// still never runs beside the first; such a launch finds no socket to hand
// over through and gives up. Needs no session bus, and a killed instance
// leaves nothing that blocks the next launch: the kernel drops its lock and
// the next first instance replaces the stale socket.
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
  static platform::Result<std::unique_ptr<InstanceGuard>, std::string> acquire(
      const Folders& folders, std::string_view name, std::function<void()> on_second_launch,
      std::chrono::milliseconds patience = kPatience);

  // $XDG_RUNTIME_DIR when set, else a private folder under /tmp, created
  // with mode 0700 and refused unless owned by this user.
  static platform::Result<std::filesystem::path, std::string> runtime_folder(std::string_view name);

  InstanceGuard(const InstanceGuard&) = delete;
  InstanceGuard& operator=(const InstanceGuard&) = delete;
  // Stops answering and gives the lock up.
  ~InstanceGuard();

  Role role() const { return role_; }

  // Why later launches cannot reach this first instance (no runtime folder,
  // or its socket could not be made); empty when they can. Such an instance
  // keeps the lock all the same, so none starts beside it.
  const std::string& unreachable() const { return unreachable_; }

  // The first instance's exit has begun: later launches get no answer from
  // here any more and wait for the lock, which stays held until the guard
  // goes.
  void stop_answering();

 private:
  InstanceGuard(Role role, int lock_fd, GSocketService* service, std::filesystem::path socket_path,
                std::function<void()> on_second_launch, std::string unreachable = {});

  Role role_;
  int lock_fd_;
  GSocketService* service_;
  std::filesystem::path socket_path_;
  std::function<void()> on_second_launch_;
  std::string unreachable_;
};

}  // namespace shell
