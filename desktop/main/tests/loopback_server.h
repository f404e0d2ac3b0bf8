// A real HTTP server on 127.0.0.1 with an ephemeral port, for tests of the
// program's HTTP clients; it serves on its own thread until destroyed.
#pragma once

#include <chrono>
#include <string>
#include <thread>

#include <httplib.h>

namespace velloran_desktop::testing {

class LoopbackServer {
 public:
  LoopbackServer() = default;
  ~LoopbackServer() { stop(); }

  httplib::Server& server() { return server_; }

  // Starts serving the routes registered so far; returns the base address.
  std::string start() {
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return base();
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

  void stop() {
    if (!thread_.joinable()) return;
    server_.stop();
    thread_.join();
  }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
};

}  // namespace velloran_desktop::testing
