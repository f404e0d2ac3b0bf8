#include "loopback_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace velloran_desktop::telemetry {

LoopbackServer::LoopbackServer(int status) : status_(status) {
  // ".*" matches every path, so every POST is recorded, whatever the URL.
  server_.Post(".*", [this](const httplib::Request& request, httplib::Response& response) {
    bool first;
    {
      std::lock_guard lock(mu_);
      // The first request is decided under the lock, so only one request is ever delayed.
      first = requests_.empty();
      requests_.push_back({request.path, request.get_header_value("Content-Type"), request.body});
    }
    arrived_.notify_all();
    // The delay comes after recording, so wait_for sees a request before it is answered.
    if (first) std::this_thread::sleep_for(first_delay_.load());
    response.status = status_.load();
    response.set_content("{}", "application/json");
  });
  server_.set_tcp_nodelay(true);
  // Binding before the thread starts makes port_, and so base(), valid as soon as the constructor
  // returns.
  port_ = server_.bind_to_any_port("127.0.0.1");
  thread_ = std::thread([this] { server_.listen_after_bind(); });
}

LoopbackServer::~LoopbackServer() {
  // Stopping first ends listen_after_bind; without it, join would wait forever.
  server_.stop();
  thread_.join();
}

std::string LoopbackServer::base() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::vector<Request> LoopbackServer::wait_for(std::size_t count, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mu_);
  // The predicate guards against spurious wakeups; on timeout, whatever arrived so far is
  // returned.
  arrived_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
  return requests_;
}

std::vector<Request> LoopbackServer::requests() {
  std::lock_guard lock(mu_);
  return requests_;
}

// Binds to port 0 so the kernel picks a free port, reads which one it was, then closes the socket
// so nothing listens there.
int closed_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

}  // namespace velloran_desktop::telemetry
