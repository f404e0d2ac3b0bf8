// A blocking HTTP client for JSON POSTs, with a limit on the whole request.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace velloran_desktop::telemetry {

class HttpClient {
 public:
  explicit HttpClient(std::chrono::milliseconds timeout);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  bool ok() const { return curl_ != nullptr; }

  // POSTs `body` as application/json. The answer's status code, or nothing
  // when no answer came (no connection, time-out).
  std::optional<long> post_json(const std::string& url, const std::string& body);

 private:
  void* curl_;
  std::chrono::milliseconds timeout_;
};

// libcurl's process-wide set-up; call before the first HttpClient exists.
void http_global_init();

}  // namespace velloran_desktop::telemetry
