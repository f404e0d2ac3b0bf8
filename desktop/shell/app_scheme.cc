/*
 * Serves the packaged frontend to the webview under the app: scheme. register_app_scheme hands
 * WebKit a heap Scheme holding the resource prefix and the content-security-policy, deleted by
 * WebKit's destroy callback. WebKit then calls serve for each request. serve maps the address to a
 * resource path with resource_path_for, looks the bytes up in the executable's GResources, and
 * answers with a 200 response. That response's content type comes from content_type_for, and its
 * headers carry the policy and nosniff. An address with no path, or a path with no resource, fails
 * the request with a not-found error instead.
 */
#include "desktop/shell/app_scheme.h"

#include <array>
#include <utility>

#include <gio/gio.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

namespace shell {
namespace {

struct Scheme {
  std::string prefix;
  std::string csp;
};

// Case-insensitive, so "LOGO.PNG" matches ".png". The size test comes first so that the pointer
// arithmetic stays inside `text`.
bool ends_with_ci(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() &&
         g_ascii_strncasecmp(text.data() + text.size() - suffix.size(), suffix.data(),
                             suffix.size()) == 0;
}

void fail_request(WebKitURISchemeRequest* request, const std::string& message) {
  // The request does not keep the error, so it is freed right after finishing.
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, message.c_str());
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
  const auto* scheme = static_cast<const Scheme*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  auto path = resource_path_for(uri, scheme->prefix);
  if (!path) return fail_request(request, std::string("not part of the app: ") + uri);
  GBytes* bytes = g_resources_lookup_data(path->c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
  if (bytes == nullptr) return fail_request(request, std::string("no such file: ") + uri);

  gsize size = g_bytes_get_size(bytes);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  // The length is known from the bytes, so the response is built with it.
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  std::string type = content_type_for(*path);
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  soup_message_headers_append(headers, "Content-Security-Policy", scheme->csp.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  // These drop only the references this function took through the new and lookup calls above.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

}  // namespace

bool is_app_url(std::string_view url) {
  std::string origin = std::string(kAppOrigin) + "/";
  return url.substr(0, origin.size()) == origin;
}

std::optional<std::string> resource_path_for(std::string_view url, std::string_view prefix) {
  if (!is_app_url(url)) return std::nullopt;
  std::string text(url);
  GUri* uri = g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (uri == nullptr) return std::nullopt;
  std::string path = g_uri_get_path(uri);  // percent-decoded
  // The host is checked again on the parsed address, independent of the text prefix above.
  bool local = g_strcmp0(g_uri_get_host(uri), "localhost") == 0;
  g_uri_unref(uri);
  if (!local || path.empty() || path[0] != '/') return std::nullopt;
  if (path == "/") path = "/index.html";
  // Only plain names: the resource tree has no "." or ".." entries to step through.
  for (size_t start = 1; start <= path.size();) {
    // Walks the segments after each slash. "/css/app.css" passes as "css" and "app.css" and
    // becomes prefix + "/css/app.css". "/a//b", and "/a/" (the loop runs once more with start ==
    // size, giving an empty last segment), are refused.
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string_view segment(path.data() + start, end - start);
    if (segment.empty() || segment == "." || segment == ".." ||
        segment.find('\0') != std::string_view::npos) {
      return std::nullopt;
    }
    start = end + 1;
  }
  return std::string(prefix) + path;
}

std::string content_type_for(std::string_view path) {
  // Matched by suffix, case-insensitively; a path that ends in none of these is served as
  // application/octet-stream.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 14> kTypes{{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".ttf", "font/ttf"},
      {".wasm", "application/wasm"},
      {".txt", "text/plain; charset=utf-8"},
  }};
  for (const auto& [suffix, type] : kTypes) {
    if (ends_with_ci(path, suffix)) return std::string(type);
  }
  return "application/octet-stream";
}

void register_app_scheme(WebKitWebContext* context, std::string prefix, std::string csp) {
  std::string name(kAppScheme);
  // Owned by WebKit from here; the lambda frees it when the scheme is dropped.
  auto* scheme = new Scheme{std::move(prefix), std::move(csp)};
  webkit_web_context_register_uri_scheme(
      context, name.c_str(), serve, scheme,
      [](gpointer data) { delete static_cast<Scheme*>(data); });
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Marks the scheme as secure and CORS-enabled in the context's security manager.
  webkit_security_manager_register_uri_scheme_as_secure(security, name.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, name.c_str());
}

}  // namespace shell
