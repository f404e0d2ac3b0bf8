// onboarded, set_onboarded, the MCP commands, check_updates and
// open_update_url through the command table.
#include "desktop/main/tests/app_harness.h"
#include "desktop/main/tests/loopback_server.h"

namespace velloran_desktop::testing {
namespace {

using shell::Json;

class OnboardingCommandsTest : public AppHarness {};

TEST_F(OnboardingCommandsTest, MarkerAndClaudeRegistration) {
  // With no marker written yet, onboarded answers "false". set_onboarded answers "null" and
  // switches the flag both ways, so it can be cleared as well as set.
  EXPECT_EQ(reply("onboarded"), "false");
  EXPECT_EQ(reply("set_onboarded", {{"on", true}}), "null");
  EXPECT_EQ(reply("onboarded"), "true");
  EXPECT_EQ(reply("set_onboarded", {{"on", false}}), "null");
  EXPECT_EQ(reply("onboarded"), "false");

  // velloran-mcp is built beside the test programs, as it is installed
  // beside the desktop program.
  fs::path exe = fs::read_symlink("/proc/self/exe").parent_path() / "velloran-mcp";
  // ASSERT rather than EXPECT, because without the built binary every later check on the exe path
  // would fail for an unrelated reason.
  ASSERT_TRUE(fs::exists(exe));
  Json info = Json::parse(reply("mcp_info"));
  EXPECT_EQ(info["exe"], exe.string());
  // Nothing has been written under root_/config yet, so claudeInstalled is false and
  // mcp_add_claude refuses. The rfind(..., 0) test only checks the start of the error text.
  EXPECT_EQ(info["claudeInstalled"], false);
  EXPECT_EQ(reply("mcp_add_claude").rfind("error: Claude Desktop does not seem to be installed", 0), 0u);

  fs::path config = root_ / "config" / "Claude" / "claude_desktop_config.json";
  // The seeded config holds an unrelated server and an unrelated top-level key. This shows that
  // adding merges: the new entry is inserted, other keeps its command and theme survives.
  write_file(config, R"({"mcpServers":{"other":{"command":"/bin/other"}},"theme":"dark"})");
  EXPECT_EQ(reply("mcp_add_claude"), "null");
  // The expected text fixes the rewrite's form: two-space indentation, the entry named
  // ardentic-translate placed before other, and the absolute path read from /proc/self/exe as its
  // command.
  EXPECT_EQ(read_file(config), "{\n  \"mcpServers\": {\n    \"ardentic-translate\": {\n      \"command\": \"" +
                                   exe.string() +
                                   "\"\n    },\n    \"other\": {\n      \"command\": \"/bin/other\"\n    }\n  },\n"
                                   "  \"theme\": \"dark\"\n}");
  EXPECT_EQ(Json::parse(reply("mcp_info"))["claudeConfigured"], true);
  // Removal takes the entry out again, so claudeConfigured returns to false.
  EXPECT_EQ(reply("mcp_remove_claude"), "null");
  EXPECT_EQ(Json::parse(reply("mcp_info"))["claudeConfigured"], false);
}

class UpdateCommandsTest : public AppHarness {};

TEST_F(UpdateCommandsTest, ChecksTheVendorServerNamedByTheEnvironment) {
  LoopbackServer server;
  int status = 200;
  // status is captured by reference so the second call can be switched to 503. The handler echoes
  // the platform query parameter into notes, so the expected "notes":"linux" proves the request
  // named the platform.
  server.routes().Get("/api/updates/translate", [&status](const httplib::Request& request, httplib::Response& response) {
    response.status = status;
    response.set_content(R"({"latest":"0.11.0","url":"https://example.com/dl","notes":")" +
                             request.get_param_value("platform") + "\"}",
                         "application/json");
  });
  // The server is started before ARDENTIC_API_BASE is set, so base() already carries its port.
  server.start();
  ::setenv("ARDENTIC_API_BASE", server.base().c_str(), 1);
  // latest 0.11.0 with no minSupported gives updateAvailable true and updateRequired false,
  // appended after the manifest fields.
  EXPECT_EQ(reply("check_updates"),
            R"({"latest":"0.11.0","url":"https://example.com/dl","notes":"linux","updateAvailable":true,"updateRequired":false})");
  status = 503;
  // A non-200 status becomes an error reply carrying the code and its reason phrase.
  EXPECT_EQ(reply("check_updates"), "error: update check failed (503 Service Unavailable)");
}

TEST_F(UpdateCommandsTest, OpensOnlyHttpsAddresses) {
  // Each address fails a different way: plain http, the scheme in capitals, a file path, and a
  // leading space. So the https test is case-sensitive and runs on the untrimmed string.
  for (const char* url : {"http://example.com/", "HTTPS://example.com/", "file:///etc/passwd", " https://x"}) {
    EXPECT_EQ(reply("open_update_url", {{"url", url}}), "error: refusing to open a non-https url") << url;
  }
}

}  // namespace
}  // namespace velloran_desktop::testing
