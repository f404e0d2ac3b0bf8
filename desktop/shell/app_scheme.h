// The custom scheme that serves the packaged frontend from the executable's
// resources: app://localhost/index.html is the resource <prefix>/index.html.
#pragma once

#include <optional>
#include <string>
#include <string_view>

typedef struct _WebKitWebContext WebKitWebContext;

namespace shell {

inline constexpr std::string_view kAppScheme = "app";
inline constexpr std::string_view kAppOrigin = "app://localhost";

// True for an address of the packaged frontend.
bool is_app_url(std::string_view url);

// The resource path that an app: address names, or nothing for an address
// outside the frontend (another host, "..", an empty segment).
std::optional<std::string> resource_path_for(std::string_view url, std::string_view prefix);

// The content type that the webview needs to run or show the file.
std::string content_type_for(std::string_view path);

// Serves the resources under `prefix` on every response with the given
// content-security-policy header.
void register_app_scheme(WebKitWebContext* context, std::string prefix, std::string csp);

}  // namespace shell
