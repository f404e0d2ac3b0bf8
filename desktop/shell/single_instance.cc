#include "desktop/shell/single_instance.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include <gio/gio.h>
#include <gio/gunixsocketaddress.h>

#include "platform/platform.h"

namespace shell {
namespace {

using Clock = std::chrono::steady_clock;

// How often a later launch looks again for an answer or a free lock.
constexpr auto kPollPause = std::chrono::milliseconds(50);

std::string error_text(const std::string& what, const std::filesystem::path& path, std::error_code ec) {
  return what + " " + platform::path_to_text(path) + ": " + ec.message();
}

std::string errno_text(const std::string& what, const std::filesystem::path& path) {
  return error_text(what, path, std::error_code(errno, std::system_category()));
}

// The socket, and a lock kept in the runtime folder, are named after the
// canonical configuration folder, so that instances on different folders
// that share a runtime folder each have their own. Only the holder of a
// folder's lock ever removes or binds that folder's socket, so one instance
// can never take over a live socket of another. A 64-bit FNV-1a hash keeps
// the name short enough for a socket address; a collision between one
// user's folders is as good as impossible.
std::string runtime_file_stem(std::string_view name, const std::filesystem::path& config_folder) {
  uint64_t hash = 0xcbf29ce484222325u;
  for (unsigned char c : config_folder.native()) {
    hash ^= c;
    hash *= 0x100000001b3u;
  }
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
  return std::string(name) + "-" + hex;
}

// Whether the process at the other end of a connection is this user's.
bool same_user(GSocket* socket) {
  GCredentials* credentials = g_socket_get_credentials(socket, nullptr);
  if (credentials == nullptr) return false;
  uid_t peer = g_credentials_get_unix_user(credentials, nullptr);
  g_object_unref(credentials);
  return peer == getuid();
}

// Answers a later launch of the same user once it has been called back;
// connections of other users are closed unanswered.
gboolean on_incoming(GSocketService*, GSocketConnection* connection, GObject*, gpointer data) {
  auto* on_second_launch = static_cast<std::function<void()>*>(data);
  GSocket* socket = g_socket_connection_get_socket(connection);
  if (!same_user(socket)) return TRUE;
  (*on_second_launch)();
  g_socket_send(socket, "ok\n", 3, nullptr, nullptr);
  return TRUE;
}

// Asks the running instance to come forward; true once it has answered. It
// answers from its main loop, which a starting instance may reach only
// seconds later, so the answer is awaited until `deadline`. No socket, a
// refused connection, or one closed unanswered mean that nobody listens:
// the instance is still starting, or it is leaving. The address comes from
// the lock file, so only a listener of this user counts as the instance.
bool handed_over(const std::filesystem::path& socket_path, Clock::time_point deadline) {
  GSocketAddress* address = g_unix_socket_address_new(socket_path.c_str());
  GSocketClient* client = g_socket_client_new();
  GSocketConnection* connection =
      g_socket_client_connect(client, G_SOCKET_CONNECTABLE(address), nullptr, nullptr);
  g_object_unref(client);
  g_object_unref(address);
  if (connection == nullptr) return false;
  GSocket* socket = g_socket_connection_get_socket(connection);
  if (!same_user(socket)) {
    g_object_unref(connection);
    return false;
  }
  auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
  char answer;
  bool answered =
      g_socket_condition_timed_wait(socket, G_IO_IN, std::max<gint64>(left.count(), 0), nullptr, nullptr) &&
      g_socket_receive(socket, &answer, 1, nullptr, nullptr) == 1;
  g_object_unref(connection);
  return answered;
}

struct Taken {
  LockFile lock;
  InstanceGuard::Role role;
};

// Takes the lock at `lock_path`, or reaches the instance that holds it:
// hands over to it, or gives up on it at `deadline`. The lock is tried
// again after every wait, so that a leaving instance's end is seen at once,
// also right at the deadline.
platform::Result<Taken, std::string> take_or_reach(const std::filesystem::path& lock_path,
                                                   const LockCalls& calls, Clock::time_point deadline) {
  auto lock = LockFile::open(lock_path, calls);
  if (!lock) return platform::fail(std::move(lock).error());
  for (;;) {
    auto taken = lock->try_lock();
    if (!taken) return platform::fail(std::move(taken).error());
    if (*taken) return Taken{std::move(*lock), InstanceGuard::Role::kFirst};
    if (Clock::now() >= deadline) return Taken{std::move(*lock), InstanceGuard::Role::kBlocked};
    if (auto address = lock->address(); address && handed_over(*address, deadline)) {
      return Taken{std::move(*lock), InstanceGuard::Role::kHandedOver};
    }
    std::this_thread::sleep_for(kPollPause);
  }
}

}  // namespace

platform::Result<std::filesystem::path, std::string> InstanceGuard::runtime_folder(
    std::string_view name) {
  if (auto runtime = platform::env("XDG_RUNTIME_DIR")) {
    std::filesystem::path folder(*runtime);
    std::error_code ec;
    if (folder.is_absolute() && std::filesystem::is_directory(folder, ec)) return folder;
  }
  std::filesystem::path folder =
      std::filesystem::path("/tmp") / (std::string(name) + "-" + std::to_string(getuid()));
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return platform::fail(errno_text("cannot create", folder));
  }
  // Another user could have made this folder first, to catch our socket.
  struct stat info;
  if (lstat(folder.c_str(), &info) != 0) return platform::fail(errno_text("cannot read", folder));
  if (!S_ISDIR(info.st_mode) || info.st_uid != getuid() || (info.st_mode & 077) != 0) {
    return platform::fail("refusing " + platform::path_to_text(folder) +
                          ": not a private folder of this user");
  }
  return folder;
}

platform::Result<std::unique_ptr<InstanceGuard>, std::string> InstanceGuard::acquire(
    const Folders& folders, std::string_view name, std::function<void()> on_second_launch,
    std::chrono::milliseconds patience, const LockCalls& calls) {
  Clock::time_point deadline = Clock::now() + patience;
  std::error_code ec;
  std::filesystem::create_directories(folders.config, ec);
  std::string config_problem = ec ? error_text("cannot create", folders.config, ec) : "";
  // One folder reached by two paths (a link, say) is still one folder.
  std::filesystem::path config_folder = std::filesystem::weakly_canonical(folders.config, ec);
  if (ec) config_folder = folders.config.lexically_normal();
  std::string stem = runtime_file_stem(name, config_folder);

  platform::Result<Taken, std::string> taken = platform::fail(config_problem);
  if (config_problem.empty()) taken = take_or_reach(config_folder / (std::string(name) + ".lock"), calls, deadline);
  if (!taken) {
    config_problem = std::move(taken).error();
    if (!folders.runtime) {
      return platform::fail(config_problem + "; and there is no safe runtime folder for a lock");
    }
    taken = take_or_reach(*folders.runtime / (stem + ".lock"), calls, deadline);
    if (!taken) return platform::fail(config_problem + "; " + std::move(taken).error());
  }
  if (taken->role != Role::kFirst) return std::unique_ptr<InstanceGuard>(new InstanceGuard(taken->role));

  // We hold the lock. An address left by an instance that was killed leads
  // nowhere.
  std::unique_ptr<InstanceGuard> guard(new InstanceGuard(std::move(taken->lock), std::move(config_problem)));
  guard->lock_->set_address(std::nullopt);
  // Without a socket, later launches cannot reach us, but the lock still
  // keeps them from starting beside us.
  if (!folders.runtime) {
    guard->unreachable_ = "there is no safe folder for its socket";
    return guard;
  }
  std::filesystem::path socket_path = *folders.runtime / (stem + ".sock");
  // Whoever listened here before us has ended.
  unlink(socket_path.c_str());
  GSocketService* service = g_socket_service_new();
  GSocketAddress* address = g_unix_socket_address_new(socket_path.c_str());
  GError* error = nullptr;
  bool listening = g_socket_listener_add_address(G_SOCKET_LISTENER(service), address,
                                                 G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_DEFAULT,
                                                 nullptr, nullptr, &error);
  g_object_unref(address);
  if (!listening) {
    guard->unreachable_ = "cannot listen on " + platform::path_to_text(socket_path) + ": " + error->message;
    g_error_free(error);
    g_object_unref(service);
    return guard;
  }
  chmod(socket_path.c_str(), 0600);
  guard->service_ = service;
  guard->socket_path_ = socket_path;
  guard->on_second_launch_ = std::move(on_second_launch);
  g_signal_connect(service, "incoming", G_CALLBACK(on_incoming), &guard->on_second_launch_);
  g_socket_service_start(service);
  guard->lock_->set_address(socket_path);
  return guard;
}

InstanceGuard::InstanceGuard(LockFile lock, std::string config_lock_problem)
    : role_(Role::kFirst), lock_(std::move(lock)), config_lock_problem_(std::move(config_lock_problem)) {}

InstanceGuard::~InstanceGuard() { stop_answering(); }

void InstanceGuard::stop_answering() {
  if (service_ == nullptr) return;
  // A connection accepted just before, whose callback is still queued on
  // the main loop, goes unanswered too: its launch then waits for the lock
  // instead of handing over to a window that is gone.
  g_signal_handlers_disconnect_by_data(service_, &on_second_launch_);
  g_socket_service_stop(service_);
  g_socket_listener_close(G_SOCKET_LISTENER(service_));
  g_object_unref(service_);
  service_ = nullptr;
  // The socket is ours while we hold the lock.
  unlink(socket_path_.c_str());
  lock_->set_address(std::nullopt);
}

}  // namespace shell
