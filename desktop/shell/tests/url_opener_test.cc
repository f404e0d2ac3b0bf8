/*
 * Tests the rule for which addresses may be handed to the browser, and checks that a refused
 * address fails with its message before anything is launched.
 */
#include "desktop/shell/url_opener.h"

#include <gtest/gtest.h>

namespace shell {
namespace {

TEST(UrlOpener, OpensOnlyHttpsAddressesWithAHost) {
  const std::pair<const char*, bool> cases[] = {
      {"https://ardentic.com/download", true},
      {"HTTPS://EXAMPLE.COM/x?y=1#z", true},
      {"https://127.0.0.1:8443/", true},
      {"http://example.com/", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"app://localhost/index.html", false},
      {"x-scheme://run", false},
      {"https:///no-host", false},
      {"https:example.com", false},
      {"example.com", false},
      {"", false},
  };
  // Each case names the address it failed on.
  for (const auto& [url, openable] : cases) EXPECT_EQ(is_openable_url(url), openable) << url;
}

TEST(UrlOpener, RefusesOtherAddressesWithoutLaunchingAnything) {
  auto opened = open_url("file:///etc/passwd");
  ASSERT_FALSE(opened.ok());
  // The refusal message repeats the address it was given.
  EXPECT_EQ(opened.error(), "not allowed to open file:///etc/passwd: only https addresses can be opened");
}

}  // namespace
}  // namespace shell
