// Test support: a real cpp-httplib server on 127.0.0.1 and an ephemeral
// port, plain or with TLS, serving whatever the test routes to it, a
// server that never answers, and a redirect that never ends.
#pragma once

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace velloran_desktop::testing {

class LoopbackServer {
 public:
  LoopbackServer() : server_(std::make_unique<httplib::Server>()) {}
  // HTTPS with the certificate and key in PEM files.
  LoopbackServer(const std::string& cert, const std::string& key)
      : server_(std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str())), tls_(true) {}

  ~LoopbackServer() {
    stopping_ = true;
    server_->stop();
    if (thread_.joinable()) thread_.join();
  }

  httplib::Server& routes() { return *server_; }

  // Starts listening; call after routing.
  void start() {
    // Every request's Range header, in arrival order ("" when there was none).
    server_->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
      std::lock_guard lock(mutex_);
      ranges_.push_back(req.get_header_value("Range"));
      return httplib::Server::HandlerResponse::Unhandled;
    });
    port_ = server_->bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  std::string base() const { return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_); }

  std::vector<std::string> ranges() const {
    std::lock_guard lock(mutex_);
    return ranges_;
  }

  // True once the server is being torn down; a handler that stalls on
  // purpose waits for it.
  bool stopping() const { return stopping_; }

 private:
  std::unique_ptr<httplib::Server> server_;
  bool tls_ = false;
  int port_ = 0;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> ranges_;
};

// A server on 127.0.0.1 that takes every connection and never answers, as
// a stalled vendor server would; it closes them all when it goes.
class StalledServer {
 public:
  StalledServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(listener_, 64) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      throw std::runtime_error("the stalled server cannot listen");
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { take_connections(); });
  }

  ~StalledServer() {
    stopping_ = true;
    thread_.join();
    for (int connection : connections_) ::close(connection);
    ::close(listener_);
  }

  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // Whether `count` connections are held within `timeout`.
  bool wait_for_connections(std::size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return taken_.wait_for(lock, timeout, [&] { return connections_.size() >= count; });
  }

 private:
  void take_connections() {
    while (!stopping_) {
      pollfd ready{listener_, POLLIN, 0};
      if (::poll(&ready, 1, 20) <= 0) continue;
      int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) continue;
      std::lock_guard lock(mutex_);
      connections_.push_back(connection);
      taken_.notify_all();
    }
  }

  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::condition_variable taken_;
  std::vector<int> connections_;
};

// Makes the server answer this request as if it had sent no Range header
// (the server library applies ranges on its own otherwise).
inline void ignore_range(const httplib::Request& req) { const_cast<httplib::Request&>(req).ranges.clear(); }

// Answers `path` with a redirect to `target` whose body never ends: `piece`
// bytes every `pause`, until the client or the server goes.
inline void serve_endless_redirect(LoopbackServer& server, const std::string& path, const std::string& target,
                                   std::size_t piece, std::chrono::milliseconds pause) {
  server.routes().Get(path, [&server, target, piece, pause](const httplib::Request&, httplib::Response& res) {
    res.set_redirect(target);
    res.set_chunked_content_provider("text/html", [&server, piece, pause](std::size_t, httplib::DataSink& sink) {
      std::this_thread::sleep_for(pause);
      const std::string bytes(piece, 'r');
      return !server.stopping() && sink.write(bytes.data(), bytes.size());
    });
  });
}

}  // namespace velloran_desktop::testing
