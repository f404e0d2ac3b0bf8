/*
 * Uses libcurl's URL API to recognise loopback hosts, and runs a redirect loop in which each hop
 * is a separate transfer. After a 3xx answer, the redirect URL is read from the handle and set as
 * the next URL. That next hop is limited to https unless its target is loopback.
 */
#include "desktop/main/redirects.h"

#include <cstdio>
#include <memory>

#include "platform/text.h"

namespace velloran_desktop {

bool names_loopback(std::string_view url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), curl_url_cleanup);
  char* host = nullptr;
  // A URL libcurl cannot parse, or one with no host, counts as not loopback, so a redirect to it
  // is held to https.
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, std::string(url).c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK ||
      curl_url_get(parsed.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK) {
    return false;
  }
  const std::string_view name(host);
  const bool loopback = name == "127.0.0.1" || name == "[::1]" || platform::equals_ignoring_ascii_case(name, "localhost");
  curl_free(host);
  return loopback;
}

bool answer_is_redirect(CURL* curl) {
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  return status >= 300 && status <= 399;
}

CURLcode follow_redirects(CURL* curl, const std::string& url, const char* first_protocols, long max_redirects,
                          char* error, const std::function<CURLcode()>& transfer) {
  std::string current = url;
  const char* protocols = first_protocols;
  for (long followed = 0;; ++followed) {
    curl_easy_setopt(curl, CURLOPT_URL, current.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, protocols);
    const CURLcode code = transfer();
    char* target = nullptr;
    if (code != CURLE_OK || !answer_is_redirect(curl) ||
        curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &target) != CURLE_OK || target == nullptr) {
      return code;
    }
    // followed counts the redirect targets already requested. With max_redirects 5, the sixth
    // redirect answer fails here after five targets were fetched.
    if (followed == max_redirects) {
      std::snprintf(error, CURL_ERROR_SIZE, "Maximum (%ld) redirects followed", max_redirects);
      return CURLE_TOO_MANY_REDIRECTS;
    }
    current = target;
    protocols = names_loopback(current) ? "http,https" : "https";
  }
}

}  // namespace velloran_desktop
