/*
 * Runs mcp_setup against a scratch tree in the temp folder, with HOME and XDG_CONFIG_HOME pointed
 * inside it so that claude_config_path resolves there. Each test starts with empty home and config
 * folders and a bin folder holding a small velloran-mcp file. The helpers write and read the
 * configuration byte for byte. Tests can therefore check the exact pretty-printed output and that
 * refused or needless operations leave the file untouched.
 */
#include "desktop/mcp_setup/mcp_setup.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace velloran_desktop::mcp_setup;

namespace {

// A home and configuration folder of this test process's own.
class McpSetupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps parallel test processes apart, and remove_all clears what an earlier
    // aborted run left.
    root_ = fs::temp_directory_path() / ("mcp-setup-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "home");
    fs::create_directories(root_ / "config");
    ::setenv("HOME", (root_ / "home").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    fs::create_directories(root_ / "bin");
    // Only needs to be a regular file for exe_path_in; the temporary stream closes at the end of
    // the statement.
    std::ofstream(root_ / "bin" / "velloran-mcp") << "#!/bin/sh\n";
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path claude() const { return root_ / "config" / "Claude"; }
  fs::path config() const { return claude() / "claude_desktop_config.json"; }
  fs::path exe() const { return root_ / "bin" / "velloran-mcp"; }
  // Also creates the Claude folder, so any test that writes a configuration makes the client count
  // as installed.
  void write_config(const std::string& text) {
    fs::create_directories(claude());
    std::ofstream(config(), std::ios::binary) << text;
  }
  std::string read_config() const {
    std::ifstream in(config(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::string add_error() {
    auto added = add_to_claude(exe_path_in(root_ / "bin"));
    // Returns "" on success, so ASSERT_EQ with "" prints the error text when a call fails.
    return added ? "" : added.error();
  }

  fs::path root_;
};

TEST_F(McpSetupTest, FindsTheProgramBesideTheExecutableOnly) {
  EXPECT_EQ(exe_path_in(root_ / "bin"), exe());
  EXPECT_EQ(exe_path_in(root_ / "home"), std::nullopt);
  // A folder carrying the program's name is not a regular file and is not accepted.
  fs::create_directories(root_ / "dir" / "velloran-mcp");
  EXPECT_EQ(exe_path_in(root_ / "dir"), std::nullopt);
  // A link to the real file is followed and accepted under the link's own path.
  fs::create_symlink(exe(), root_ / "home" / "velloran-mcp");
  EXPECT_EQ(exe_path_in(root_ / "home"), root_ / "home" / "velloran-mcp");
}

TEST_F(McpSetupTest, InfoReportsProgramClaudeAndEntry) {
  auto missing = to_json(info(std::nullopt)).dump();
  // With no program and no configuration, every field is null or false, in the key order
  // ordered_json keeps.
  EXPECT_EQ(missing, R"({"exe":null,"claudeInstalled":false,"claudeConfigured":false,"snippet":null})");

  write_config(R"({"mcpServers":{"ardentic-translate":{"command":"/elsewhere/velloran-mcp"}}})");
  McpInfo found = info(exe());
  EXPECT_EQ(found.exe, exe().string());
  EXPECT_TRUE(found.claudeInstalled);
  EXPECT_TRUE(found.claudeConfigured);  // whatever the entry's path
  EXPECT_EQ(found.snippet, "{\n  \"mcpServers\": {\n    \"ardentic-translate\": {\n      \"command\": \"" +
                               exe().string() + "\"\n    }\n  }\n}");

  // A non-object root, a non-object mcpServers, a missing entry and unparseable text all read as
  // not configured. Each still counts as installed because the folder exists.
  for (const char* text : {"[1]", R"({"mcpServers":[]})", R"({"mcpServers":{"other":{}}})", "{,}"}) {
    write_config(text);
    EXPECT_FALSE(info(exe()).claudeConfigured) << text;
    EXPECT_TRUE(info(exe()).claudeInstalled) << text;
  }
}

TEST_F(McpSetupTest, AddCreatesTheFileWhenClaudeIsInstalled) {
  // Folder present but no file: add creates the file from an empty object.
  fs::create_directories(claude());
  ASSERT_EQ(add_error(), "");
  EXPECT_EQ(read_config(), "{\n  \"mcpServers\": {\n    \"ardentic-translate\": {\n      \"command\": \"" +
                               exe().string() + "\"\n    }\n  }\n}");
}

// The expected text shows keys sorted by byte value, so "Alpha" comes before "mcpServers" because
// capitals sort first. The nested y and x swap, and the old entry's "env" is dropped.
TEST_F(McpSetupTest, AddKeepsOtherServersAndKeysInByteOrder) {
  write_config(R"({"zeta":1,"mcpServers":{"b-server":{"command":"b","args":["x"]},"ardentic-translate":{"command":"old","env":{"A":"1"}}},"Alpha":{"nested":{"y":2,"x":1}}})");
  ASSERT_EQ(add_error(), "");
  // The second call replaces the same key, so the output matches a single add.
  ASSERT_EQ(add_error(), "");  // a second call leaves one entry
  std::string expected = "{\n  \"Alpha\": {\n    \"nested\": {\n      \"x\": 1,\n      \"y\": 2\n    }\n  },\n"
                         "  \"mcpServers\": {\n    \"ardentic-translate\": {\n      \"command\": \"" +
                         exe().string() +
                         "\"\n    },\n    \"b-server\": {\n      \"args\": [\n        \"x\"\n      ],\n"
                         "      \"command\": \"b\"\n    }\n  },\n  \"zeta\": 1\n}";
  EXPECT_EQ(read_config(), expected);
}

TEST_F(McpSetupTest, AddRefusalsLeaveTheFileUntouched) {
  const std::string not_installed = "Claude Desktop does not seem to be installed (no Claude folder in " +
                                    (root_ / "config").string() +
                                    "). Install it from https://claude.ai/download, or use the config "
                                    "snippet with another MCP client.";
  // SetUp creates only the config folder, so the Claude folder is missing here.
  EXPECT_EQ(add_error(), not_installed);
  EXPECT_FALSE(fs::exists(claude()));  // never created

  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"[1,2]", "claude_desktop_config.json is not a JSON object; not touching it"},
      {"\"text\"", "claude_desktop_config.json is not a JSON object; not touching it"},
      {R"({"mcpServers":[1]})", "the mcpServers entry in claude_desktop_config.json is not an object"},
      {R"({"mcpServers":null})", "the mcpServers entry in claude_desktop_config.json is not an object"},
  };
  for (const Case& c : cases) {
    write_config(c.text);
    EXPECT_EQ(add_error(), c.error) << c.text;
    // Every refused shape leaves the file byte for byte as written.
    EXPECT_EQ(read_config(), c.text);
  }

  // A file the user broke by hand keeps their other servers.
  const std::string broken = "{\"mcpServers\": {\"mine\": {\"command\": \"x\"},}}";
  write_config(broken);
  std::string error = add_error();
  EXPECT_EQ(error.rfind("claude_desktop_config.json could not be read (", 0), 0u) << error;
  EXPECT_NE(error.find("); not touching it"), std::string::npos) << error;
  EXPECT_EQ(read_config(), broken);
  // Byte 0xFF never occurs in UTF-8, so the file fails the UTF-8 check before parsing.
  write_config("{\"a\": \"\xff\"}");
  EXPECT_EQ(add_error(), "claude_desktop_config.json could not be read (it is not UTF-8 text); not touching it");

  // A missing program fails before the configuration is looked at.
  auto no_program = add_to_claude(std::nullopt);
  ASSERT_FALSE(no_program);
  EXPECT_EQ(no_program.error(), "velloran-mcp was not found next to the app. Reinstalling fixes this.");
}

TEST_F(McpSetupTest, NoConfigurationFolder) {
  ::unsetenv("XDG_CONFIG_HOME");
  ::unsetenv("HOME");
  EXPECT_EQ(claude_config_path(), std::nullopt);
  // The program is present here, so this error comes from the missing configuration path.
  EXPECT_EQ(add_error(), "cannot locate Claude Desktop's config folder");
  auto removed = remove_from_claude();
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error(), "cannot locate Claude Desktop's config folder");
  ::setenv("HOME", (root_ / "home").c_str(), 1);  // ~/.config when XDG_CONFIG_HOME is unset
  // With HOME back, the path falls under ~/.config.
  EXPECT_EQ(claude_config_path(), root_ / "home" / ".config" / "Claude" / "claude_desktop_config.json");
}

TEST_F(McpSetupTest, RemoveWritesOnlyWhenTheEntryIsThere) {
  // Absent entry, unparseable file, other shapes: byte for byte unchanged.
  for (const char* text : {"{ \"mcpServers\" : { \"other\" : {} } }\n", "{,}", "[1]", "{\"mcpServers\": 3}"}) {
    write_config(text);
    ASSERT_TRUE(remove_from_claude()) << text;
    EXPECT_EQ(read_config(), text);
  }
  fs::remove(config());
  // A missing file also succeeds, and remove does not create it.
  ASSERT_TRUE(remove_from_claude());
  EXPECT_FALSE(fs::exists(config()));

  write_config(R"({"b":true,"mcpServers":{"ardentic-translate":{"command":"x"}}})");
  ASSERT_TRUE(remove_from_claude());
  // Removing the last entry leaves an empty mcpServers object rather than deleting the key.
  EXPECT_EQ(read_config(), "{\n  \"b\": true,\n  \"mcpServers\": {}\n}");
}

TEST_F(McpSetupTest, WritesThroughALinkedConfiguration) {
  fs::create_directories(claude());
  fs::create_directories(root_ / "dotfiles");
  std::ofstream(root_ / "dotfiles" / "claude.json") << R"({"mcpServers":{}})";
  // The configuration path is a link into another folder, so writes must go through it.
  fs::create_symlink(root_ / "dotfiles" / "claude.json", config());
  ASSERT_EQ(add_error(), "");
  EXPECT_TRUE(fs::is_symlink(config()));
  EXPECT_TRUE(info(exe()).claudeConfigured);
  ASSERT_TRUE(remove_from_claude());
  // The link survives both writes and read_config follows it, so the target's content changed
  // while the link stayed.
  EXPECT_TRUE(fs::is_symlink(config()));
  EXPECT_EQ(read_config(), "{\n  \"mcpServers\": {}\n}");
}

}  // namespace
