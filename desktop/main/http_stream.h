// One streaming GET with libcurl for the downloads: the body is handed over
// piece by piece, a cancel flag stops it within a fraction of a second even
// while no data arrives, and a connection that sends nothing for the idle
// time is ended.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace velloran_desktop {

struct StreamRequest {
  // https only, unless the URL names this machine (127.0.0.1, ::1 or
  // localhost), as test servers do; the same holds for each redirect (at
  // most 10), hop by hop. A redirect's answer (a 3xx that names its next
  // hop) may carry at most 64 KiB of body and must end within the idle time,
  // or the request fails; a 3xx without a Location is the final answer.
  std::string url;
  std::uint64_t resume_from = 0;  // > 0: "Range: bytes=<n>-"
  const std::atomic<bool>* cancel = nullptr;
  std::chrono::milliseconds connect_timeout = std::chrono::seconds(15);
  std::chrono::milliseconds idle_timeout = std::chrono::seconds(30);
  // TRANSLATE_CA_FILE when set: the certificates to trust instead of the
  // system's (its bundle and its folder alike).
  std::optional<std::string> ca_file;
};

// What is known once the final answer's headers are in.
struct StreamResponse {
  long status = 0;
  std::optional<std::string> content_range;   // as sent
  std::optional<std::uint64_t> content_length;
};

enum class StreamEnd {
  Complete,   // the body ended as the connection said it would
  Stopped,    // a callback returned false
  Cancelled,  // the cancel flag was seen
  Idle,       // nothing arrived for the idle time
  Short,      // the connection closed before the announced length
  Failed,     // any other error: connection, TLS, protocol, redirects
};

struct StreamResult {
  StreamEnd end = StreamEnd::Complete;
  std::string error;  // the HTTP client's text, for Failed and Short
};

// Runs the request. `on_response` is called once, before the first piece of
// body (also for an empty body), and may stop the transfer; `on_piece` gets
// each piece in order and may stop it too.
StreamResult http_stream(const StreamRequest& request,
                         const std::function<bool(const StreamResponse&)>& on_response,
                         const std::function<bool(std::string_view)>& on_piece);

}  // namespace velloran_desktop
