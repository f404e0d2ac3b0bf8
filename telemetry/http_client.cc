/*
 * HttpClient keeps one libcurl easy handle for its whole life and reuses it for each POST.
 * http_global_init must run before any client exists, and post_json blocks until an answer, an
 * error or the time-out.
 */
#include "telemetry/http_client.h"

#include <curl/curl.h>

#include <mutex>

namespace velloran_desktop::telemetry {

namespace {

// The reply's body is not needed. Returning the full size tells libcurl every byte was taken, so
// the transfer does not end in a write error.
size_t discard_body(char*, size_t size, size_t count, void*) { return size * count; }

}  // namespace

void http_global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

HttpClient::HttpClient(std::chrono::milliseconds timeout) : curl_(curl_easy_init()), timeout_(timeout) {}

HttpClient::~HttpClient() {
  if (curl_) curl_easy_cleanup(static_cast<CURL*>(curl_));
}

std::optional<long> HttpClient::post_json(const std::string& url, const std::string& body) {
  CURL* curl = static_cast<CURL*>(curl_);
  if (!curl) return std::nullopt;
  // Reset drops the previous request's options, so each call sets all of its own.
  curl_easy_reset(curl);
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  // No "Expect: 100-continue" round trip before a larger batch.
  headers = curl_slist_append(headers, "Expect:");
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  // libcurl does not copy a body given this way, so `body` must stay alive through
  // curl_easy_perform; as the caller's argument, it does.
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout_.count()));
  // In a multi-threaded program, NOSIGNAL keeps libcurl's time-out handling from relying on
  // signals.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard_body);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "translate-telemetry");
  curl_easy_perform(curl);
  // A status line that arrived counts as an answer even when the rest of the
  // reply did not.
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_slist_free_all(headers);
  // The response code stays 0 when no status line arrived, for example on a refused connection.
  if (status == 0) return std::nullopt;
  return status;
}

}  // namespace velloran_desktop::telemetry
