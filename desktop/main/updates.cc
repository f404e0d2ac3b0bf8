/*
 * Fetches a JSON update manifest over HTTP with libcurl, within a connect limit, a total time
 * limit and a body size limit, and turns it into an UpdateInfo. check sets up one easy handle and
 * runs the request through follow_redirects. Its write callback collects the body into a Body
 * record, and each hop's timeout is taken from one shared deadline. Transport failures, statuses
 * outside 200–299, oversized bodies and answers that are not JSON objects become error texts. The
 * four text fields are read with text_field, and semver compares "latest" and "minSupported" with
 * the caller's version to set the two flags.
 */
#include "desktop/main/updates.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include <curl/curl.h>

#include "desktop/main/redirects.h"
#include "platform/platform.h"
#include "platform/text.h"

namespace velloran_desktop::updates {
namespace {

using Json = nlohmann::json;

// Passed to follow_redirects as the most hops it may follow.
constexpr long kMaxRedirects = 5;

// Only one leading "+" is removed, so "+3" goes to parse_decimal as "3" while "++3" goes as "+3".
std::optional<std::uint64_t> parse_part(std::string_view part) {
  if (part.starts_with('+')) part.remove_prefix(1);
  return platform::parse_decimal(part);
}

// The standard reason phrase of an HTTP status.
const char* reason_phrase(long status) {
  // Used only to make the error for a status outside 200–299 readable; any code not listed gets
  // the placeholder text.
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 413: return "Payload Too Large";
    case 415: return "Unsupported Media Type";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 425: return "Too Early";
    case 426: return "Upgrade Required";
    case 429: return "Too Many Requests";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    default: return "<unknown status code>";
  }
}

// An absent or null key gives nullopt and leaves error alone. A value of another type also gives
// nullopt but overwrites error, so when several fields are wrong only the message of the last one
// read survives.
std::optional<std::string> text_field(const Json& manifest, const char* key, std::string& error) {
  auto it = manifest.find(key);
  if (it == manifest.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) {
    error = std::string("invalid type for ") + key + ": expected a string";
    return std::nullopt;
  }
  return it->get<std::string>();
}

// True only when both strings parse as versions and the candidate is strictly greater. Version
// compares major, then minor, then patch, so "0.10.0" beats "0.9.5" (10 > 9), unlike a text
// comparison. An absent, two-part or equal version gives false.
bool greater(const std::optional<std::string>& candidate, std::string_view current) {
  if (!candidate) return false;
  auto theirs = semver(*candidate);
  auto ours = semver(current);
  return theirs && ours && *theirs > *ours;
}

// Shared with on_body through CURLOPT_WRITEDATA: the handle lets the callback ask whether the
// current answer is a redirect, and too_large records that the limit ended the transfer.
struct Body {
  CURL* curl;
  std::string text;
  std::size_t limit;
  bool too_large = false;
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* body = static_cast<Body*>(user);
  size_t bytes = size * count;
  // Redirect bodies are accepted and dropped, so they neither fill text nor count toward the
  // limit.
  if (answer_is_redirect(body->curl)) return bytes;  // the next hop answers
  // The size is tested before appending, so text never exceeds limit: with a limit of 65536 and
  // 65000 bytes held, a 1000-byte chunk is refused whole rather than cut.
  if (body->text.size() + bytes > body->limit) {
    body->too_large = true;
    // Returning fewer bytes than offered makes libcurl abort with a write error, which check tells
    // apart from other failures through too_large.
    return 0;  // ends the transfer
  }
  body->text.append(data, bytes);
  return bytes;
}

}  // namespace

std::optional<Version> semver(std::string_view text) {
  text = platform::trim(text);
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t dot = text.find('.', start);
    parts.push_back(text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (parts.size() != 3) return std::nullopt;
  auto major = parse_part(parts[0]);
  auto minor = parse_part(parts[1]);
  auto patch = parse_part(parts[2]);
  if (!major || !minor || !patch) return std::nullopt;
  return Version{*major, *minor, *patch};
}

nlohmann::ordered_json to_json(const UpdateInfo& info) {
  auto text = [](const std::optional<std::string>& value) {
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
  };
  return {{"latest", text(info.latest)},
          {"url", text(info.url)},
          {"notes", text(info.notes)},
          {"updateAvailable", info.updateAvailable},
          {"updateRequired", info.updateRequired}};
}

std::string manifest_url(std::string_view base) {
  return std::string(base) + "/api/updates/translate?platform=" + std::string(platform::kOsName);
}

platform::Result<UpdateInfo, std::string> check(const std::string& url, std::string_view current,
                                                const Limits& limits) {
  // curl_global_init must run before any easy handle and is not thread-safe; call_once runs it
  // once even when checks start together on separate threads.
  static std::once_flag curl_ready;
  std::call_once(curl_ready, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

  CURL* curl = curl_easy_init();
  if (curl == nullptr) return platform::fail(std::string("could not reach the vendor API server: no HTTP client"));
  Body body{curl, {}, limits.max_body};
  char detail[CURL_ERROR_SIZE] = {};
  // Keeps libcurl from using signals for its timeouts, which it needs when it runs off the main
  // thread.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect.count()));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  // detail starts zeroed, so an empty buffer after the transfer means libcurl wrote no detail
  // text.
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, detail);
  // The time limit covers the whole check, every redirect included.
  const auto deadline = std::chrono::steady_clock::now() + limits.total;
  CURLcode code = follow_redirects(curl, url, "http,https", kMaxRedirects, detail, [&] {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // The floor of 1 ms matters because a timeout of 0 means no limit in libcurl. With a 30000 ms
    // budget and 29990 ms spent on earlier hops, the next hop gets 10 ms. Once the deadline has
    // passed, it still gets 1 ms rather than unlimited time.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, std::max<long>(1, static_cast<long>(left.count())));
    return curl_easy_perform(curl);
  });
  long status = 0;
  // Read before cleanup frees the handle; it is the status of the last answer received.
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(curl);

  // A refused oversized body still counts as an answer once a status arrived, so an oversized 500
  // reports the status and an oversized 200 reports the size. Any other transport failure reports
  // libcurl's detail text, or its generic message when the buffer is empty.
  if (code != CURLE_OK && !(body.too_large && status != 0)) {
    std::string why = detail[0] != '\0' ? detail : curl_easy_strerror(code);
    return platform::fail("could not reach the vendor API server: " + why);
  }
  if (status < 200 || status > 299) {
    return platform::fail("update check failed (" + std::to_string(status) + " " + reason_phrase(status) + ")");
  }
  const std::string unexpected = "unexpected response from the vendor API server: ";
  if (body.too_large) {
    return platform::fail(unexpected + "the answer is larger than " + std::to_string(limits.max_body) + " bytes");
  }
  // With exceptions off, bad input yields a discarded value instead of a throw.
  Json manifest = Json::parse(body.text, nullptr, false);
  if (manifest.is_discarded()) return platform::fail(unexpected + "the answer is not JSON");
  if (!manifest.is_object()) return platform::fail(unexpected + "the answer is not a JSON object");

  std::string error;
  UpdateInfo info;
  info.latest = text_field(manifest, "latest", error);
  // minSupported only sets updateRequired and is not kept in the result.
  auto min_supported = text_field(manifest, "minSupported", error);
  info.notes = text_field(manifest, "notes", error);
  info.url = text_field(manifest, "url", error);
  if (!error.empty()) return platform::fail(unexpected + error);
  info.updateAvailable = greater(info.latest, current);
  info.updateRequired = greater(min_supported, current);
  return info;
}

}  // namespace velloran_desktop::updates
