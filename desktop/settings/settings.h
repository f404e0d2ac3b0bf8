// The user's choices, kept in "settings.json" in the app configuration folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/providers/provider.h"
#include "platform/result.h"

namespace velloran_desktop::settings {

// Every field is optional; the file lists all six keys in this order, an
// absent field as null.
struct Settings {
  std::optional<std::string> gpu;  // only "off" means something: the CPU
  std::optional<providers::Provider> executionProvider;
  std::optional<std::string> model;       // "good", "better", "best"; anything else is "good"
  std::optional<std::string> targetLang;  // read by the frontend only
  std::optional<bool> analytics;          // on unless false
  std::optional<bool> checkUpdates;       // on unless false

  bool operator==(const Settings&) const = default;
};

inline bool analytics_on(const Settings& s) { return s.analytics != false; }
inline bool update_checks_on(const Settings& s) { return s.checkUpdates != false; }

// TRANSLATE_SETTINGS_DIR (any value, the folder need not exist) or the app
// configuration folder, joined with "settings.json"; nothing when neither
// can be resolved.
std::optional<std::filesystem::path> file();

// The record held by the text, or nothing when the text is not exactly one
// JSON object whose known keys all have values of the right type: a byte
// order mark, trailing text, a known key given twice, a wrong type or an
// unknown provider name all fail. Null stands for an absent field and
// unknown keys are ignored.
std::optional<Settings> parse(std::string_view text);

// The file's text: "{", one line per key indented by two spaces, "}", no
// final line break.
std::string serialise(const Settings& settings);

// The stored record; the default record (all absent) when there is no file
// or it cannot be read or parsed. Never fails.
Settings load();

// Replaces the file atomically: written to settings.tmp-<pid>-<n> beside it,
// flushed to disk, then renamed over it. On failure the old file stays and
// the temporary file is removed; the error is the operating system's text.
platform::Result<void, std::string> save(const Settings& settings);

}  // namespace velloran_desktop::settings
