// The vendor API base: the variable as it stands, read on every call.
#include "desktop/main/api_base.h"

#include <stdlib.h>

#include <gtest/gtest.h>

namespace velloran_desktop {
namespace {

TEST(ApiBase, VariableOrBuiltIn) {
  unsetenv("ARDENTIC_API_BASE");
  const std::string built_in = api_base();
  EXPECT_TRUE(built_in.starts_with("https://"));
  EXPECT_FALSE(built_in.ends_with("/"));
  EXPECT_EQ(built_in.find('/', 8), std::string::npos);  // scheme and host only

  for (const char* value : {"http://127.0.0.1:8123", "", " http://x/ ", "https://api.example/"}) {
    setenv("ARDENTIC_API_BASE", value, 1);
    EXPECT_EQ(api_base(), value);  // read afresh, taken as it stands
  }
  setenv("ARDENTIC_API_BASE", "http://\xFF", 1);  // not UTF-8
  EXPECT_EQ(api_base(), built_in);
  unsetenv("ARDENTIC_API_BASE");
  EXPECT_EQ(api_base(), built_in);
}

}  // namespace
}  // namespace velloran_desktop
