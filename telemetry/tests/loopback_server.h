// A real HTTP server on 127.0.0.1 that records every POST it is sent and
// answers with a status the test chooses.
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velloran_desktop::telemetry {

struct Request {
  std::string path;
  std::string content_type;
  std::string body;
};

class LoopbackServer {
 public:
  explicit LoopbackServer(int status = 200);
  ~LoopbackServer();

  // "http://127.0.0.1:PORT", for ARDENTIC_API_BASE.
  std::string base() const;
  void set_status(int status) { status_ = status; }
  // The first request is answered only after `delay`, as a server does
  // whose first connection is slow.
  void delay_first_answer(std::chrono::milliseconds delay) { first_delay_ = delay; }

  // Waits until `count` requests have arrived (or `timeout` passed) and
  // returns all received so far.
  std::vector<Request> wait_for(std::size_t count, std::chrono::milliseconds timeout);
  std::vector<Request> requests();

 private:
  httplib::Server server_;
  int port_ = 0;
  std::atomic<int> status_;
  std::atomic<std::chrono::milliseconds> first_delay_{std::chrono::milliseconds(0)};
  std::thread thread_;
  std::mutex mu_;
  std::condition_variable arrived_;
  std::vector<Request> requests_;
};

// A port on 127.0.0.1 that nothing listens on.
int closed_port();

}  // namespace velloran_desktop::telemetry
