/*
 * Reads, edits and writes a JSON configuration file under the user's configuration folder to add
 * or remove the kServerName entry under "mcpServers", and reports what it finds. load sorts the
 * file into missing, unreadable or parsed JSON. add_to_claude and remove_from_claude build on load
 * and save through write, which pretty-prints and passes the text to platform::replace_file. info
 * combines where the program was found, whether the Claude folder exists and whether the entry is
 * present.
 */
#include "desktop/mcp_setup/mcp_setup.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>
#include <variant>

#include "platform/platform.h"
#include "platform/replace_file.h"
#include "platform/utf8.h"

namespace velloran_desktop::mcp_setup {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

constexpr const char* kDownloadPage = "https://claude.ai/download";

// What the configuration file holds.
struct Missing {};
// The reason ends up inside add_to_claude's error text.
struct Unreadable {
  std::string reason;
};
using Loaded = std::variant<Missing, Unreadable, Json>;

Loaded load(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    // errno is read straight after the failed open. Only ENOENT means missing; any other open
    // failure is Unreadable.
    if (errno == ENOENT) return Missing{};
    return Unreadable{std::strerror(errno)};
  }
  std::stringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) return Unreadable{std::strerror(errno)};
  std::string text = buffer.str();
  // Checked before parsing so that invalid bytes give a fixed reason. An empty file reaches
  // Json::parse, which throws on empty text, so it counts as unreadable.
  if (!platform::is_valid_utf8(text)) return Unreadable{"it is not UTF-8 text"};
  try {
    return Json::parse(text);
  } catch (const Json::exception& error) {
    return Unreadable{error.what()};
  }
}

// Two-space indentation, keys in ascending byte order, no final line break.
platform::Result<std::string, std::string> pretty(const Json& value) {
  try {
    // With the default error handler, dump throws when a string holds invalid UTF-8; that becomes
    // a failure here.
    return value.dump(2);
  } catch (const Json::exception& error) {
    return platform::fail(std::string(error.what()));
  }
}

// Nothing is written when formatting fails.
platform::Result<void, std::string> write(const fs::path& path, const Json& root) {
  auto text = pretty(root);
  if (!text) return platform::fail(text.error());
  return platform::replace_file(path, *text);
}

bool is_folder(const fs::path& path) {
  std::error_code ec;
  // The error_code overload makes a failed lookup count as "not a folder" instead of throwing.
  return fs::is_directory(path, ec);
}

bool has_entry(const Json& root) {
  if (!root.is_object()) return false;
  auto servers = root.find("mcpServers");
  // A presence check only: the entry's content is not examined, so an entry pointing at another
  // path still counts.
  return servers != root.end() && servers->is_object() && servers->contains(kServerName);
}

}  // namespace

nlohmann::ordered_json to_json(const McpInfo& info) {
  return {{"exe", info.exe ? nlohmann::ordered_json(*info.exe) : nullptr},
          {"claudeInstalled", info.claudeInstalled},
          {"claudeConfigured", info.claudeConfigured},
          {"snippet", info.snippet ? nlohmann::ordered_json(*info.snippet) : nullptr}};
}

std::optional<fs::path> exe_path_in(const fs::path& folder) {
  fs::path path = folder / kProgramName;
  std::error_code ec;
  // is_regular_file follows links, so a link to the program is accepted and a folder with that
  // name is not.
  if (!fs::is_regular_file(path, ec)) return std::nullopt;
  return path;
}

std::optional<fs::path> exe_path() {
  auto executable = platform::executable_path();
  if (!executable || !executable->has_parent_path()) return std::nullopt;
  return exe_path_in(executable->parent_path());
}

std::optional<fs::path> claude_config_path() {
  auto base = platform::user_config_dir();
  if (!base) return std::nullopt;
  return *base / "Claude" / "claude_desktop_config.json";
}

std::optional<Json> read_claude_config() {
  auto path = claude_config_path();
  if (!path) return std::nullopt;
  Loaded loaded = load(*path);
  if (auto* value = std::get_if<Json>(&loaded)) return std::move(*value);
  return std::nullopt;
}

std::string snippet(const std::string& exe) {
  Json root = {{"mcpServers", {{kServerName, {{"command", exe}}}}}};
  // The replace handler turns invalid UTF-8 in the path into replacement characters instead of
  // throwing, and ensure_ascii false leaves other characters unescaped.
  return root.dump(2, ' ', false, Json::error_handler_t::replace);
}

McpInfo info(const std::optional<fs::path>& exe) {
  McpInfo info;
  if (exe) {
    info.exe = platform::path_to_text(*exe);
    info.snippet = snippet(*info.exe);
  }
  auto path = claude_config_path();
  // Depends on the folder only; the file itself may be missing.
  info.claudeInstalled = path && is_folder(path->parent_path());
  auto config = read_claude_config();
  info.claudeConfigured = config && has_entry(*config);
  return info;
}

platform::Result<void, std::string> add_to_claude(const std::optional<fs::path>& exe) {
  if (!exe) {
    return platform::fail(std::string(kProgramName) +
                          " was not found next to the app. Reinstalling fixes this.");
  }
  auto path = claude_config_path();
  if (!path) return platform::fail(std::string("cannot locate Claude Desktop's config folder"));
  // The folder is never created, so a missing Claude folder fails before anything is written.
  if (!path->has_parent_path() || !is_folder(path->parent_path())) {
    auto base = platform::user_config_dir();
    return platform::fail("Claude Desktop does not seem to be installed (no Claude folder in " +
                          (base ? platform::path_to_text(*base) : std::string("the configuration folder")) +
                          "). Install it from " + kDownloadPage +
                          ", or use the config snippet with another MCP client.");
  }

  // Stays an empty object when the file is missing, so add creates the file from scratch.
  Json root = Json::object();
  Loaded loaded = load(*path);
  if (auto* unreadable = std::get_if<Unreadable>(&loaded)) {
    return platform::fail("claude_desktop_config.json could not be read (" + unreadable->reason +
                          "); not touching it");
  }
  if (auto* value = std::get_if<Json>(&loaded)) {
    if (!value->is_object()) {
      return platform::fail(std::string("claude_desktop_config.json is not a JSON object; not touching it"));
    }
    root = std::move(*value);
  }
  // A null mcpServers still counts as present, so it is not replaced here and is rejected just
  // below.
  if (!root.contains("mcpServers")) root["mcpServers"] = Json::object();
  Json& servers = root["mcpServers"];
  if (!servers.is_object()) {
    return platform::fail(std::string("the mcpServers entry in claude_desktop_config.json is not an object"));
  }
  // Replaces any existing entry as a whole, dropping extra fields such as "env"; other servers and
  // keys are kept.
  servers[kServerName] = {{"command", platform::path_to_text(*exe)}};
  return write(*path, root);
}

platform::Result<void, std::string> remove_from_claude() {
  auto path = claude_config_path();
  if (!path) return platform::fail(std::string("cannot locate Claude Desktop's config folder"));
  auto root = read_claude_config();
  // A missing, unreadable or entry-less file counts as done and is left unwritten.
  if (!root || !has_entry(*root)) return {};
  (*root)["mcpServers"].erase(kServerName);
  return write(*path, *root);
}

}  // namespace velloran_desktop::mcp_setup
