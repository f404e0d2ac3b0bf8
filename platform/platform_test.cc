/*
 * Tests the UTF-8 repair and prefix functions, the library file names, the order in which the
 * configuration folder is chosen, the executable path and the Result type. Tests that change
 * environment variables go through the ConfigDir fixture, which puts them back afterwards.
 */
#include <cstdlib>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "platform/result.h"
#include "platform/utf8.h"

namespace platform {
namespace {

TEST(Utf8, LossyRepairTable) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain ascii", "plain ascii"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"a\xFFz", "a\xEF\xBF\xBDz"},
      {"\xC3", "\xEF\xBF\xBD"},                       // truncated two-byte
      {"\xE2\x82", "\xEF\xBF\xBD"},                   // truncated three-byte: one U+FFFD
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},       // overlong
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    // The expected output doubles as a validity check: input counts as valid exactly when
    // repairing it changes nothing, so each row tests both functions.
    EXPECT_EQ(to_utf8_lossy(c.in), c.out) << c.in;
    EXPECT_EQ(is_valid_utf8(c.in), c.in == c.out) << c.in;
  }
}

TEST(Utf8, ValidPrefixStopsBeforeACutOrBadSequence) {
  EXPECT_EQ(valid_utf8_prefix(""), 0u);
  // The prefix ends where the cut character starts, giving 2 rather than 4 bytes, so text held
  // back for more input never ends in half a character.
  EXPECT_EQ(valid_utf8_prefix("ab\xF0\x9F"), 2u);          // 4-byte character cut short
  EXPECT_EQ(valid_utf8_prefix("ab\xF0\x9F\x98\x80"), 6u);
  // The literal is split because 'b' is a hex digit and would otherwise join the \x escape.
  EXPECT_EQ(valid_utf8_prefix("a\xFF" "b"), 1u);
}

TEST(Platform, LibraryFileNames) {
  EXPECT_EQ(library_file("llama"), "libllama.so");
  EXPECT_EQ(versioned_library_file("ggml-base"), "libggml-base.so.0");
}

// Saves HOME and XDG_CONFIG_HOME before each test and restores them afterwards, unsetting any that
// were unset, so the changes do not reach later tests in the same process.
class ConfigDir : public ::testing::Test {
 protected:
  void SetUp() override {
    save("HOME", &home_);
    save("XDG_CONFIG_HOME", &xdg_);
  }
  void TearDown() override {
    restore("HOME", home_);
    restore("XDG_CONFIG_HOME", xdg_);
  }
  static void save(const char* name, std::optional<std::string>* slot) { *slot = env(name); }
  static void restore(const char* name, const std::optional<std::string>& value) {
    if (value) setenv(name, value->c_str(), 1); else unsetenv(name);
  }
  std::optional<std::string> home_, xdg_;
};

// Each step removes the winner of the step before: an absolute XDG value wins, a relative or unset
// one falls back to HOME, and with both gone there is nothing.
TEST_F(ConfigDir, PrefersXdgThenHome) {
  setenv("HOME", "/home/u", 1);
  setenv("XDG_CONFIG_HOME", "/cfg", 1);
  EXPECT_EQ(app_config_dir(), std::filesystem::path("/cfg/com.ardentic.translate"));
  setenv("XDG_CONFIG_HOME", "relative", 1);  // not absolute: ignored
  EXPECT_EQ(app_config_dir(), std::filesystem::path("/home/u/.config/com.ardentic.translate"));
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(app_config_dir(), std::filesystem::path("/home/u/.config/com.ardentic.translate"));
  unsetenv("HOME");
  EXPECT_EQ(app_config_dir(), std::nullopt);
}

TEST(Platform, ExecutablePathIsThisTest) {
  auto exe = executable_path();
  ASSERT_TRUE(exe);
  // Only the file name is checked, because the folder depends on where the build puts its
  // binaries.
  EXPECT_EQ(exe->filename(), "platform_test");
}

TEST(Result, CarriesValueOrError) {
  Result<int, std::string> good = 7;
  Result<int, std::string> bad = fail(std::string("no"));
  EXPECT_TRUE(good.ok());
  EXPECT_EQ(*good, 7);
  EXPECT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "no");
  // A default-constructed void result counts as success.
  Result<void, std::string> done;
  Result<void, std::string> failed = fail(std::string("x"));
  EXPECT_TRUE(done.ok());
  EXPECT_EQ(failed.error(), "x");
}

}  // namespace
}  // namespace platform
