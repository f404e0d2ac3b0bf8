#include "desktop/shell/app_scheme.h"

#include <gtest/gtest.h>

namespace shell {
namespace {

TEST(AppScheme, MapsAddressesOfTheFrontendToResources) {
  // Each case pairs an address with its file under root /p, or null where it must be refused.
  // Query and fragment are dropped, escapes decoded, and a doubled slash, a trailing-slash path
  // other than the root, another host or another scheme are refused.
  const std::pair<const char*, const char*> cases[] = {
      {"app://localhost/", "/p/index.html"},
      {"app://localhost/index.html", "/p/index.html"},
      {"app://localhost/assets/app.js?v=2#top", "/p/assets/app.js"},
      {"app://localhost/%69ndex.html", "/p/index.html"},
      // Dot segments resolve inside the resource tree, which has no way out.
      {"app://localhost/a/%2e%2e/%2e%2e/etc/passwd", "/p/etc/passwd"},
      {"app://localhost//index.html", nullptr},
      {"app://localhost/a/", nullptr},
      {"app://evil.example/index.html", nullptr},
      {"app://localhost.evil.example/index.html", nullptr},
      {"https://localhost/index.html", nullptr},
      {"file:///p/index.html", nullptr},
  };
  for (const auto& [url, expected] : cases) {
    auto path = resource_path_for(url, "/p");
    // value_or and the ternary turn a refusal on either side into (none), so a mismatch prints
    // readably.
    EXPECT_EQ(path.value_or("(none)"), expected ? expected : "(none)") << url;
  }
}

TEST(AppScheme, TellsTheContentTypeByExtension) {
  EXPECT_EQ(content_type_for("/p/index.html"), "text/html; charset=utf-8");
  // main.JS shows the extension is matched regardless of case. An unknown one falls back to
  // octet-stream.
  EXPECT_EQ(content_type_for("/p/main.JS"), "text/javascript; charset=utf-8");
  EXPECT_EQ(content_type_for("/p/style.css"), "text/css; charset=utf-8");
  EXPECT_EQ(content_type_for("/p/logo.svg"), "image/svg+xml");
  EXPECT_EQ(content_type_for("/p/data.bin"), "application/octet-stream");
}

}  // namespace
}  // namespace shell
