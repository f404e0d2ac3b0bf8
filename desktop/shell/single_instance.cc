#include "desktop/shell/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include <gio/gio.h>
#include <gio/gunixsocketaddress.h>

#include "platform/platform.h"

namespace shell {
namespace {

// How long a later launch waits for the first instance: it may still be
// starting, between taking the lock and listening.
constexpr int kConnectAttempts = 100;
constexpr int kConnectPauseMs = 50;
constexpr int kAnswerTimeoutSeconds = 5;

std::string errno_text(const std::string& what, const std::filesystem::path& path) {
  return what + " " + platform::path_to_text(path) + ": " + std::strerror(errno);
}

// Answers a later launch of the same user; connections of other users are
// closed unanswered.
gboolean on_incoming(GSocketService*, GSocketConnection* connection, GObject*, gpointer data) {
  auto* on_second_launch = static_cast<std::function<void()>*>(data);
  GSocket* socket = g_socket_connection_get_socket(connection);
  GCredentials* credentials = g_socket_get_credentials(socket, nullptr);
  if (credentials == nullptr) return TRUE;
  uid_t peer = g_credentials_get_unix_user(credentials, nullptr);
  g_object_unref(credentials);
  if (peer != getuid()) return TRUE;
  (*on_second_launch)();
  g_socket_send(socket, "ok\n", 3, nullptr, nullptr);
  return TRUE;
}

// Connects to the first instance and waits for its answer.
platform::Result<void, std::string> notify_first_instance(const std::filesystem::path& socket_path) {
  GSocketAddress* address = g_unix_socket_address_new(socket_path.c_str());
  GSocketClient* client = g_socket_client_new();
  GSocketConnection* connection = nullptr;
  std::string last_error;
  for (int attempt = 0; attempt < kConnectAttempts && connection == nullptr; ++attempt) {
    GError* error = nullptr;
    connection = g_socket_client_connect(client, G_SOCKET_CONNECTABLE(address), nullptr, &error);
    if (connection == nullptr) {
      last_error = error->message;
      g_error_free(error);
      g_usleep(kConnectPauseMs * 1000);
    }
  }
  g_object_unref(client);
  g_object_unref(address);
  if (connection == nullptr) {
    return platform::fail("another instance is running but does not answer: " + last_error);
  }
  // The first instance has the request once connected; its answer only
  // tells that it has acted, so a slow answer is not an error.
  GSocket* socket = g_socket_connection_get_socket(connection);
  g_socket_set_timeout(socket, kAnswerTimeoutSeconds);
  char answer[3];
  g_socket_receive(socket, answer, sizeof answer, nullptr, nullptr);
  g_object_unref(connection);
  return {};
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
    const std::filesystem::path& folder, std::string_view name,
    std::function<void()> on_second_launch) {
  std::filesystem::path lock_path = folder / (std::string(name) + ".lock");
  std::filesystem::path socket_path = folder / (std::string(name) + ".sock");

  int fd = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return platform::fail(errno_text("cannot open", lock_path));
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int lock_error = errno;
    close(fd);
    if (lock_error != EWOULDBLOCK) {
      errno = lock_error;
      return platform::fail(errno_text("cannot lock", lock_path));
    }
    auto told = notify_first_instance(socket_path);
    if (!told) return platform::fail(told.error());
    return std::unique_ptr<InstanceGuard>(new InstanceGuard(-1, nullptr, nullptr));
  }

  // Whoever listened here before us has died: we hold the lock.
  unlink(socket_path.c_str());
  GSocketService* service = g_socket_service_new();
  GSocketAddress* address = g_unix_socket_address_new(socket_path.c_str());
  GError* error = nullptr;
  bool listening = g_socket_listener_add_address(G_SOCKET_LISTENER(service), address,
                                                 G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_DEFAULT,
                                                 nullptr, nullptr, &error);
  g_object_unref(address);
  if (!listening) {
    std::string message = "cannot listen on " + platform::path_to_text(socket_path) + ": " +
                          error->message;
    g_error_free(error);
    g_object_unref(service);
    close(fd);
    return platform::fail(std::move(message));
  }
  chmod(socket_path.c_str(), 0600);
  std::unique_ptr<InstanceGuard> guard(new InstanceGuard(fd, service, std::move(on_second_launch)));
  g_signal_connect(service, "incoming", G_CALLBACK(on_incoming), &guard->on_second_launch_);
  g_socket_service_start(service);
  return guard;
}

InstanceGuard::InstanceGuard(int lock_fd, GSocketService* service,
                             std::function<void()> on_second_launch)
    : lock_fd_(lock_fd), service_(service), on_second_launch_(std::move(on_second_launch)) {}

InstanceGuard::~InstanceGuard() {
  if (service_ != nullptr) {
    g_socket_service_stop(service_);
    g_socket_listener_close(G_SOCKET_LISTENER(service_));
    g_object_unref(service_);
  }
  if (lock_fd_ >= 0) close(lock_fd_);
}

}  // namespace shell
