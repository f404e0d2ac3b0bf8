#include "desktop/main/http_stream.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

#include "desktop/main/redirects.h"
#include "platform/text.h"

namespace velloran_desktop {
namespace {

using Clock = std::chrono::steady_clock;

constexpr long kMaxRedirects = 10;
constexpr long kBufferSize = 512 * 1024;
constexpr curl_off_t kMaxRedirectBody = 64 * 1024;
constexpr int kWakeIntervalMs = 50;
constexpr const char* kUserAgent = "Ardentic-Translate/0.8";

void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Transfer {
  const StreamRequest* request;
  const std::function<bool(const StreamResponse&)>* on_response;
  const std::function<bool(std::string_view)>* on_piece;
  CURL* curl;
  StreamResponse response;
  bool response_given = false;
  bool stopped = false;
  bool cancelled = false;
  bool idle = false;
  curl_off_t last_received = 0;
  Clock::time_point last_data = Clock::now();
  Clock::time_point answer_began = Clock::now();  // the status line of the answer now arriving
  bool names_next_hop = false;                     // that answer has a Location
  curl_off_t redirect_body = 0;                    // the bytes of that answer's body, for a redirect
  std::string redirect_error = {};                 // why a redirect's answer was ended
};

// Whether the answer now arriving is a redirect, whose body is then skipped:
// a 3xx that names its next hop. A 3xx without one (a 300, a 304) is the
// final answer. libcurl tells the next hop only once the answer has ended,
// so its Location header is noted as it arrives.
bool redirect_arriving(const Transfer& t) { return t.names_next_hop && answer_is_redirect(t.curl); }

bool cancel_set(const Transfer& t) { return t.request->cancel && t.request->cancel->load(); }

// A redirect's body is skipped, and one that never ended would hold the
// download for good, its bytes keeping the idle limit from firing: a
// redirect may send at most kMaxRedirectBody bytes of body, and its answer
// must end within the idle time. False, with the reason noted, otherwise.
bool redirect_within_limits(Transfer& t, Clock::time_point now) {
  std::string fault;
  if (t.redirect_body > kMaxRedirectBody) {
    fault = "sent more than " + std::to_string(kMaxRedirectBody) + " bytes";
  } else if (now - t.answer_began >= t.request->idle_timeout) {
    fault = "did not end within " +
            std::to_string(std::chrono::duration_cast<std::chrono::seconds>(t.request->idle_timeout).count()) +
            " seconds";
  } else {
    return true;
  }
  char* url = nullptr;
  curl_easy_getinfo(t.curl, CURLINFO_EFFECTIVE_URL, &url);
  t.redirect_error = "the redirect from " + std::string(url ? url : "") + " " + fault;
  return false;
}

// Hands the response over once, when the final answer's headers are in.
bool give_response(Transfer& t) {
  if (t.response_given) return !t.stopped;
  t.response_given = true;
  curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &t.response.status);
  curl_off_t length = -1;
  curl_easy_getinfo(t.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  if (length >= 0) t.response.content_length = static_cast<std::uint64_t>(length);
  if (!(*t.on_response)(t.response)) t.stopped = true;
  return !t.stopped;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    t.response.content_range.reset();  // a new answer, after a redirect
    t.answer_began = Clock::now();
    t.names_next_hop = false;
    t.redirect_body = 0;
  } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
    const std::string_view name = line.substr(0, colon);
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' ' ||
                              value.back() == '\t')) {
      value.remove_suffix(1);
    }
    if (platform::equals_ignoring_ascii_case(name, "content-range")) {
      t.response.content_range = std::string(value);
    } else if (platform::equals_ignoring_ascii_case(name, "location") && !value.empty()) {
      t.names_next_hop = true;
    }
  }
  return size * count;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t bytes = size * count;
  if (redirect_arriving(t)) {  // the next hop answers
    t.redirect_body += static_cast<curl_off_t>(bytes);
    return redirect_within_limits(t, Clock::now()) ? bytes : CURL_WRITEFUNC_ERROR;
  }
  if (cancel_set(t)) {
    t.cancelled = true;
    return CURL_WRITEFUNC_ERROR;
  }
  if (!give_response(t)) return CURL_WRITEFUNC_ERROR;
  t.last_data = Clock::now();
  if (!(*t.on_piece)(std::string_view(data, bytes))) {
    t.stopped = true;
    return CURL_WRITEFUNC_ERROR;
  }
  return bytes;
}

// Called by libcurl many times a second, also while nothing arrives.
int on_progress(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t) {
  auto& t = *static_cast<Transfer*>(user);
  if (cancel_set(t)) {
    t.cancelled = true;
    return 1;
  }
  const auto now = Clock::now();
  if (redirect_arriving(t) && !redirect_within_limits(t, now)) return 1;
  if (received != t.last_received) {
    t.last_received = received;
    t.last_data = now;
  } else if (now - t.last_data >= t.request->idle_timeout) {
    t.idle = true;
    return 1;
  }
  return 0;
}

// Runs the transfer, waking at least every 50 ms, so that a cancel or an
// idle connection is seen even while no data arrives.
CURLcode perform(CURLM* multi, CURL* curl, Transfer& t) {
  if (curl_multi_add_handle(multi, curl) != CURLM_OK) return CURLE_OUT_OF_MEMORY;
  CURLcode result = CURLE_OK;
  for (int running = 1; running;) {
    if (curl_multi_perform(multi, &running) != CURLM_OK) {
      result = CURLE_FAILED_INIT;
      break;
    }
    if (running && on_progress(&t, 0, t.last_received, 0, 0) != 0) {
      result = CURLE_ABORTED_BY_CALLBACK;
      break;
    }
    if (running) curl_multi_poll(multi, nullptr, 0, kWakeIntervalMs, nullptr);
  }
  int left = 0;
  while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
    if (message->msg == CURLMSG_DONE) result = message->data.result;
  }
  curl_multi_remove_handle(multi, curl);
  return result;
}

}  // namespace

StreamResult http_stream(const StreamRequest& request,
                         const std::function<bool(const StreamResponse&)>& on_response,
                         const std::function<bool(std::string_view)>& on_piece) {
  init_curl_once();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  std::unique_ptr<CURLM, decltype(&curl_multi_cleanup)> multi(curl_multi_init(), curl_multi_cleanup);
  if (!curl || !multi) return {StreamEnd::Failed, "the HTTP client could not be created"};

  Transfer t{&request, &on_response, &on_piece, curl.get(), {}};
  const std::string range = std::to_string(request.resume_from) + "-";  // sent as "bytes=<n>-"
  char error[CURL_ERROR_SIZE] = {};

  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_USERAGENT, kUserAgent);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_timeout.count()));
  curl_easy_setopt(c, CURLOPT_BUFFERSIZE, kBufferSize);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  if (request.resume_from > 0) curl_easy_setopt(c, CURLOPT_RANGE, range.c_str());
  if (request.ca_file) {
    curl_easy_setopt(c, CURLOPT_CAINFO, request.ca_file->c_str());
    curl_easy_setopt(c, CURLOPT_CAPATH, nullptr);
  }
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);

  const char* protocols = names_loopback(request.url) ? "http,https" : "https";
  const CURLcode code =
      follow_redirects(c, request.url, protocols, kMaxRedirects, error, [&] { return perform(multi.get(), c, t); });
  if (t.cancelled || (code != CURLE_OK && cancel_set(t))) return {StreamEnd::Cancelled, {}};
  if (!t.redirect_error.empty()) return {StreamEnd::Failed, t.redirect_error};
  if (t.stopped) return {StreamEnd::Stopped, {}};
  if (t.idle) return {StreamEnd::Idle, {}};
  const std::string text = error[0] ? error : curl_easy_strerror(code);
  if (code == CURLE_PARTIAL_FILE) {
    if (!give_response(t)) return {StreamEnd::Stopped, {}};
    return {StreamEnd::Short, text};
  }
  if (code != CURLE_OK) return {StreamEnd::Failed, text};
  // An answer without a body still has its say.
  if (!give_response(t)) return {StreamEnd::Stopped, {}};
  return {StreamEnd::Complete, {}};
}

}  // namespace velloran_desktop
