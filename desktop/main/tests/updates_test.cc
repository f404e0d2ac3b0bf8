/*
 * Tests the update checker against loopback HTTP servers. semver parses version text, and
 * manifest_url builds the request address from a base. check fetches the manifest and compares its
 * latest and minSupported with the running version, returning either an info record or an error
 * text. The fixture registers a route, starts the server and calls check through check_text. The
 * last two tests cover a server that never answers and a port with nothing listening.
 */
#include "desktop/main/updates.h"

#include <chrono>

#include <gtest/gtest.h>

#include "desktop/main/tests/loopback_server.h"

namespace velloran_desktop::updates {
namespace {

using testing::LoopbackServer;
using testing::StalledServer;

// The cases show semver trims surrounding whitespace and accepts one leading plus and leading
// zeros. It needs exactly three dot-separated numbers that fit in a uint64: UINT64_MAX parses, and
// one more is refused.
TEST(Semver, ParsesOnlyPlainThreePartVersions) {
  struct Case {
    const char* text;
    std::optional<Version> expected;
  } cases[] = {
      {"1.2.3", Version{1, 2, 3}},
      {" \n1.2.3\t\n", Version{1, 2, 3}},
      {"+1.02.3", Version{1, 2, 3}},
      {"18446744073709551615.0.0", Version{UINT64_MAX, 0, 0}},
      {"1.2", std::nullopt},
      {"1.2.3.4", std::nullopt},
      {"v1.2.3", std::nullopt},
      {"1.2.3-beta", std::nullopt},
      {"1..3", std::nullopt},
      {"1.2.", std::nullopt},
      {"1. 2.3", std::nullopt},
      {"-1.2.3", std::nullopt},
      {"++1.2.3", std::nullopt},
      {"18446744073709551616.0.0", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(semver(c.text), c.expected) << c.text;
}

TEST(UpdateCheck, BuildsTheManifestAddress) {
  EXPECT_EQ(manifest_url("https://api.example"), "https://api.example/api/updates/translate?platform=linux");
}

class UpdateServerTest : public ::testing::Test {
 protected:
  // Answers the manifest request with `status` and `body`, and notes what it was asked.
  std::string serve(int status, std::string body) {
    // The lambda copies status and body, and writes the platform query parameter into platform_ so
    // a test can check what was asked.
    server_.routes().Get("/api/updates/translate", [this, status, body](const httplib::Request& request,
                                                                        httplib::Response& response) {
      platform_ = request.get_param_value("platform");
      response.status = status;
      response.set_content(body, "application/json");
    });
    server_.start();
    return manifest_url(server_.base());
  }
  // Checks against a fixed running version of 0.10.0. It turns the result into to_json text, or
  // "error: " plus the message, so each test compares one string.
  std::string check_text(const std::string& url, Limits limits = {}) {
    auto info = check(url, "0.10.0", limits);
    return info ? to_json(*info).dump() : "error: " + info.error();
  }

  LoopbackServer server_;
  std::string platform_;
};

TEST_F(UpdateServerTest, ComparesTheManifestWithThisVersion) {
  // The unknown extra field is dropped. 0.10.1 is above 0.10.0, so an update is available, and
  // minSupported 0.9.0 is below it, so none is required.
  std::string url = serve(200, R"({"latest":"0.10.1","minSupported":"0.9.0","notes":"Faster.","url":"https://example.com/get","extra":[1]})");
  EXPECT_EQ(check_text(url),
            R"({"latest":"0.10.1","url":"https://example.com/get","notes":"Faster.","updateAvailable":true,"updateRequired":false})");
  EXPECT_EQ(platform_, "linux");
}

TEST_F(UpdateServerTest, AsksWithTheClientDefaultsOnly) {
  // Starts true, so the check below passes only if the handler ran and saw no User-Agent header.
  bool user_agent = true;
  server_.routes().Get("/api/updates/translate", [&](const httplib::Request& request, httplib::Response& response) {
    user_agent = request.has_header("User-Agent");
    response.set_content("{}", "application/json");
  });
  server_.start();
  ASSERT_TRUE(check(manifest_url(server_.base()), "0.10.0"));
  EXPECT_FALSE(user_agent);
}

TEST_F(UpdateServerTest, RedirectsToPlainHttpOnlyOnThisMachine) {
  server_.routes().Get("/api/updates/translate", [](const httplib::Request&, httplib::Response& response) {
    response.set_content(R"({"latest":"0.10.1"})", "application/json");
  });
  server_.routes().Get("/here", [this](const httplib::Request&, httplib::Response& response) {
    response.set_redirect(manifest_url(server_.base()));
  });
  server_.routes().Get("/elsewhere", [](const httplib::Request&, httplib::Response& response) {
    response.set_redirect(manifest_url("http://updates.example.invalid"));
  });
  server_.start();
  // A redirect back to the same loopback server over plain http is followed. The missing url and
  // notes come out as null.
  EXPECT_EQ(check_text(server_.base() + "/here"),
            R"({"latest":"0.10.1","url":null,"notes":null,"updateAvailable":true,"updateRequired":false})");
  // Refused before any connection is made.
  EXPECT_TRUE(check_text(server_.base() + "/elsewhere")
                  .starts_with(R"(error: could not reach the vendor API server: Protocol "http" not supported)"))
      << check_text(server_.base() + "/elsewhere");
}

// Every manifest is checked against 0.10.0. An older or equal latest, or one that is not
// three-part like "0.11", gives no update. minSupported above 0.10.0 sets updateRequired. A null
// or missing latest gives neither flag, even with minSupported equal to the running version.
TEST_F(UpdateServerTest, VersionTable) {
  struct Case {
    const char* manifest;
    bool available;
    bool required;
  } cases[] = {
      {R"({"latest":"0.9.9"})", false, false},
      {R"({"latest":"0.10.1"})", true, false},
      {R"({"latest":"1.0.0"})", true, false},
      {R"({"latest":"0.10.0"})", false, false},
      {R"({"latest":"0.11"})", false, false},
      {R"({"latest":"1.0.0","minSupported":"0.10.1"})", true, true},
      {R"({"latest":null,"minSupported":"0.10.0"})", false, false},
      {R"({})", false, false},
  };
  // body is captured by reference, so each round changes what the same route serves.
  std::string body;
  server_.routes().Get("/api/updates/translate", [&body](const httplib::Request&, httplib::Response& response) {
    response.set_content(body, "application/json");
  });
  server_.start();
  std::string url = manifest_url(server_.base());
  for (const Case& c : cases) {
    body = c.manifest;
    auto info = check(url, "0.10.0");
    ASSERT_TRUE(info) << c.manifest << ": " << info.error();
    EXPECT_EQ(info->updateAvailable, c.available) << c.manifest;
    EXPECT_EQ(info->updateRequired, c.required) << c.manifest;
  }
  body = R"({"latest":"1.0.0"})";
  EXPECT_EQ(check_text(url), R"({"latest":"1.0.0","url":null,"notes":null,"updateAvailable":true,"updateRequired":false})");
  // A version of our own that does not parse turns both flags off.
  body = R"({"latest":"9.0.0","minSupported":"9.0.0"})";
  // The running version 0.10.0-beta fails semver, so both flags stay false despite 9.0.0 in the
  // manifest.
  auto info = check(url, "0.10.0-beta");
  ASSERT_TRUE(info);
  EXPECT_FALSE(info->updateAvailable);
  EXPECT_FALSE(info->updateRequired);
}

TEST_F(UpdateServerTest, ServerErrors) {
  // A non-2xx status reports the code and reason phrase. Text that is not JSON, a non-object, a
  // non-string latest and a body over 65536 bytes each give an "unexpected response" error.
  struct Case {
    int status;
    std::string body;
    std::string error;
  } cases[] = {
      {500, "{}", "update check failed (500 Internal Server Error)"},
      {404, "nope", "update check failed (404 Not Found)"},
      {200, "<html>down for maintenance</html>", "unexpected response from the vendor API server: the answer is not JSON"},
      {200, "[1]", "unexpected response from the vendor API server: the answer is not a JSON object"},
      {200, R"({"latest":3})", "unexpected response from the vendor API server: invalid type for latest: expected a string"},
      {200, std::string(70000, ' '), "unexpected response from the vendor API server: the answer is larger than 65536 bytes"},
  };
  // status and body are captured by reference, so the loop can change both before each request.
  int status = 0;
  std::string body;
  server_.routes().Get("/api/updates/translate", [&](const httplib::Request&, httplib::Response& response) {
    response.status = status;
    response.set_content(body, "application/json");
  });
  server_.start();
  std::string url = manifest_url(server_.base());
  for (const Case& c : cases) {
    status = c.status;
    body = c.body;
    EXPECT_EQ(check_text(url), "error: " + c.error) << c.status;
  }
}

TEST(UpdateCheck, AStalledServerEndsWithinTheTimeOut) {
  StalledServer stalled;
  std::string url = manifest_url(stalled.base());

  auto started = std::chrono::steady_clock::now();
  // Both limits are kept short here. The whole check must fail with the reach error in under 2500
  // ms against a server that accepts but never answers.
  auto info = check(url, "0.10.0", Limits{std::chrono::milliseconds(500), std::chrono::milliseconds(1000)});
  auto took = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(info);
  EXPECT_EQ(info.error().rfind("could not reach the vendor API server: ", 0), 0u) << info.error();
  EXPECT_LT(took, std::chrono::milliseconds(2500));
}

TEST(UpdateCheck, NobodyListening) {
  std::string base;
  {
    // The server is started and destroyed inside this block, leaving base pointing at a port with
    // nothing listening.
    LoopbackServer closed;
    closed.start();
    base = closed.base();
  }
  // With nothing listening, check fails with the same reach-error prefix as the stalled case.
  auto info = check(manifest_url(base), "0.10.0");
  ASSERT_FALSE(info);
  EXPECT_EQ(info.error().rfind("could not reach the vendor API server: ", 0), 0u) << info.error();
}

}  // namespace
}  // namespace velloran_desktop::updates
