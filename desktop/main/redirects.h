// Following redirects one hop at a time, so that every target is looked at
// before it is asked: plain http is allowed for a target on this machine
// only, however the request began.
#pragma once

#include <curl/curl.h>

#include <functional>
#include <string>
#include <string_view>

namespace velloran_desktop {

// Whether the URL's host is this machine: 127.0.0.1, [::1] or localhost.
bool names_loopback(std::string_view url);

// Whether the answer now on `curl` is a redirect (a 3xx status); its body is
// then no answer of its own.
bool answer_is_redirect(CURL* curl);

// Runs `transfer` (one request on `curl`, set up by the caller but for its
// URL and protocols) for `url`, and again for the target of each redirect,
// at most `max_redirects` times. The first request may use
// `first_protocols` ("https" or "http,https"); a redirect may use plain http
// only where its target names this machine. A refused target fails as
// libcurl fails a protocol it does not allow, before any connection is made,
// and one redirect too many as libcurl's own limit fails; `error` is the
// handle's CURLOPT_ERRORBUFFER.
CURLcode follow_redirects(CURL* curl, const std::string& url, const char* first_protocols, long max_redirects,
                          char* error, const std::function<CURLcode()>& transfer);

}  // namespace velloran_desktop
