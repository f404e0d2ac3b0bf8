/*
 * Accepts only absolute https addresses with a non-empty host, and launches the system's default
 * handler only for an address that passes that check.
 */
#include "desktop/shell/url_opener.h"

#include <gio/gio.h>

namespace shell {

bool is_openable_url(std::string_view url) {
  std::string text(url);
  // A text with no scheme, such as "example.com", does not parse and is refused;
  // "https:example.com" parses but has no host.
  GUri* uri = g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (uri == nullptr) return false;
  const char* scheme = g_uri_get_scheme(uri);
  const char* host = g_uri_get_host(uri);
  // The scheme is compared without regard to case, so "HTTPS" passes as well.
  bool openable = scheme != nullptr && g_ascii_strcasecmp(scheme, "https") == 0 &&
                  host != nullptr && host[0] != '\0';
  g_uri_unref(uri);
  return openable;
}

platform::Result<void, std::string> open_url(std::string_view url) {
  std::string text(url);
  if (!is_openable_url(text)) {
    return platform::fail("not allowed to open " + text + ": only https addresses can be opened");
  }
  GError* error = nullptr;
  // When launching fails, GLib's error message is copied before the error is freed.
  if (!g_app_info_launch_default_for_uri(text.c_str(), nullptr, &error)) {
    std::string message = "could not open " + text + ": " + error->message;
    g_error_free(error);
    return platform::fail(std::move(message));
  }
  return {};
}

}  // namespace shell
