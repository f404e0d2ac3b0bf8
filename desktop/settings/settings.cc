/*
 * Reads and writes the user's settings file, found by file() from TRANSLATE_SETTINGS_DIR or the
 * app configuration folder. parse checks the raw text first (no byte order mark, valid UTF-8, one
 * JSON object, no known top-level key given twice) and then reads each known key with a typed
 * reader, so any one bad field rejects the whole record. serialise writes all six keys in kKeys
 * order, with null for absent fields. load turns every failure into the default record, while save
 * creates the folder and writes the serialised text through a per-process numbered temporary file.
 */
#include "desktop/settings/settings.h"

#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <system_error>

#include <nlohmann/json.hpp>

#include "platform/platform.h"
#include "platform/replace_file.h"
#include "platform/utf8.h"

namespace velloran_desktop::settings {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr std::string_view kFileName = "settings.json";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// The order here is the line order of serialise, whose values array must list the fields in the
// same order; the same list decides which keys count as repeated in parse.
constexpr const char* kKeys[] = {"gpu", "executionProvider", "model", "targetLang", "analytics",
                                 "checkUpdates"};

// Numbers the temporary files of save(), so that no two saves share one.
std::atomic<std::uint64_t> next_save{0};

bool is_known_key(const std::string& key) {
  for (const char* known : kKeys) {
    if (key == known) return true;
  }
  return false;
}

// Reads an optional text field; false when the value is neither null nor text.
bool read_text(const json& object, const char* key, std::optional<std::string>& field) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return true;
  if (!it->is_string()) return false;
  field = it->get<std::string>();
  return true;
}

// Same rules as read_text, for booleans: a value such as "yes" or 1 returns false, and parse then
// rejects the whole file.
bool read_bool(const json& object, const char* key, std::optional<bool>& field) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return true;
  if (!it->is_boolean()) return false;
  field = it->get<bool>();
  return true;
}

// An absent or null name leaves the field empty and succeeds; a name that from_wire_name does not
// map to a provider returns false, failing the parse.
bool read_provider(const json& object, std::optional<providers::Provider>& field) {
  std::optional<std::string> name;
  if (!read_text(object, "executionProvider", name)) return false;
  if (!name) return true;
  field = providers::from_wire_name(*name);
  return field.has_value();
}

std::string json_value(const std::optional<std::string>& text) {
  if (!text) return "null";
  // The replace handler swaps invalid UTF-8 for U+FFFD instead of throwing; quotes and line breaks
  // come out escaped, so pt-BR "q" plus a newline becomes "pt-BR \"q\"\n".
  return json(*text).dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string json_value(const std::optional<bool>& flag) {
  if (!flag) return "null";
  return *flag ? "true" : "false";
}

std::string json_value(const std::optional<providers::Provider>& provider) {
  if (!provider) return "null";
  return json_value(std::optional<std::string>(providers::wire_name(*provider)));
}

}  // namespace

std::optional<fs::path> file() {
  // An empty variable still counts, giving the bare relative path settings.json in the working
  // folder.
  if (auto dir = platform::env("TRANSLATE_SETTINGS_DIR")) return fs::path(*dir) / kFileName;
  if (auto config = platform::app_config_dir()) return *config / kFileName;
  return std::nullopt;
}

std::optional<Settings> parse(std::string_view text) {
  // The JSON reader skips a leading byte order mark without a word, and
  // keeps the last of two equal keys; the file's rules refuse both.
  if (text.starts_with(kByteOrderMark) || !platform::is_valid_utf8(text)) return std::nullopt;
  std::set<std::string> seen;
  bool repeated = false;
  // Called for every parse event; depth 1 limits the check to the outer object's keys, so a known
  // key nested inside an unknown one, or an unknown key given twice, is not counted. Returning
  // true keeps every element.
  auto note_keys = [&](int depth, json::parse_event_t event, json& parsed) {
    if (depth == 1 && event == json::parse_event_t::key) {
      const std::string& key = parsed.get_ref<const std::string&>();
      if (is_known_key(key) && !seen.insert(key).second) repeated = true;
    }
    return true;
  };
  // With exceptions off, malformed input, including text after the object, yields a discarded
  // value instead of throwing.
  const json object = json::parse(text.begin(), text.end(), note_keys, /*allow_exceptions=*/false);
  if (object.is_discarded() || !object.is_object() || repeated) return std::nullopt;

  Settings s;
  // The readers short-circuit on the first wrong field, so a partly valid file gives nothing
  // rather than the good fields.
  if (!read_text(object, "gpu", s.gpu) || !read_provider(object, s.executionProvider) ||
      !read_text(object, "model", s.model) || !read_text(object, "targetLang", s.targetLang) ||
      !read_bool(object, "analytics", s.analytics) ||
      !read_bool(object, "checkUpdates", s.checkUpdates)) {
    return std::nullopt;
  }
  return s;
}

std::string serialise(const Settings& s) {
  const std::string values[] = {json_value(s.gpu),        json_value(s.executionProvider),
                                json_value(s.model),      json_value(s.targetLang),
                                json_value(s.analytics),  json_value(s.checkUpdates)};
  std::string out = "{\n";
  for (std::size_t i = 0; i < std::size(kKeys); ++i) {
    out += "  \"";
    out += kKeys[i];
    out += "\": ";
    out += values[i];
    // Every line but the last ends with a comma, as JSON requires.
    out += i + 1 < std::size(kKeys) ? ",\n" : "\n";
  }
  out += "}";
  return out;
}

Settings load() {
  auto path = file();
  if (!path) return {};
  std::ifstream in(*path, std::ios::binary);
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  // Catches a failed read after a successful open, such as a folder named settings.json.
  if (in.bad()) return {};
  return parse(text.str()).value_or(Settings{});
}

platform::Result<void, std::string> save(const Settings& settings) {
  auto path = file();
  if (!path) return platform::fail(std::string("cannot resolve the app config directory"));
  const fs::path folder = path->parent_path();
  // The folder is empty when the path is the bare settings.json from an empty variable; there is
  // nothing to create then.
  if (!folder.empty()) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return platform::fail(ec.message());
  }
  const std::string bytes = serialise(settings);
  // fetch_add returns the old value, so a process's first save uses 0; a failed save still uses up
  // its number.
  const std::uint64_t n = next_save.fetch_add(1);
  fs::path temporary = *path;
  // With pid 1234 and n 0, settings.json becomes settings.tmp-1234-0 beside it.
  temporary.replace_extension("tmp-" + std::to_string(::getpid()) + "-" + std::to_string(n));

  if (auto written = platform::write_through(temporary, *path, bytes); !written) {
    return platform::fail(written.error().message());
  }
  return {};
}

}  // namespace velloran_desktop::settings
