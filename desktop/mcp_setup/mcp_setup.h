// Registration of the MCP server program velloran-mcp in Claude Desktop's
// configuration file, and the facts the Settings view shows about it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/result.h"

namespace velloran_desktop::mcp_setup {

// The MCP server's file name and its entry's name in the configuration.
inline constexpr const char* kProgramName = "velloran-mcp";
inline constexpr const char* kServerName = "ardentic-translate";

struct McpInfo {
  std::optional<std::string> exe;      // velloran-mcp beside this program
  bool claudeInstalled = false;        // the "Claude" folder exists
  bool claudeConfigured = false;       // mcpServers holds our entry
  std::optional<std::string> snippet;  // configuration text for other clients
};

nlohmann::ordered_json to_json(const McpInfo& info);

// velloran-mcp in `folder` when it is a regular file (links followed).
std::optional<std::filesystem::path> exe_path_in(const std::filesystem::path& folder);
// velloran-mcp beside the running executable.
std::optional<std::filesystem::path> exe_path();

// $XDG_CONFIG_HOME (or ~/.config)/Claude/claude_desktop_config.json, or
// nothing when neither variable gives a folder.
std::optional<std::filesystem::path> claude_config_path();

// The file's JSON value; nothing when it is missing, not UTF-8 or not JSON.
std::optional<nlohmann::json> read_claude_config();

// {"mcpServers": {"ardentic-translate": {"command": exe}}}, pretty-printed.
std::string snippet(const std::string& exe);

// The reply of mcp_info, for the MCP server found at `exe`.
McpInfo info(const std::optional<std::filesystem::path>& exe);

// Writes the entry for `exe` (nothing: the program is missing) into the
// configuration, keeping every other key and server. A file that exists but
// cannot be read or parsed is left untouched and the call fails.
platform::Result<void, std::string> add_to_claude(const std::optional<std::filesystem::path>& exe);

// Takes the entry out again; succeeds without writing when it is not there.
platform::Result<void, std::string> remove_from_claude();

}  // namespace velloran_desktop::mcp_setup
