// The few places where this system meets the operating system, kept in one
// module so that both programs agree on them.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The application's identifier; its configuration folder is named after it.
inline constexpr std::string_view kAppIdentifier = "com.ardentic.translate";

// The operating system's name as the vendor's servers know it.
inline constexpr std::string_view kOsName = "linux";

// File name of a shared library: "lib" + name + ".so".
std::string library_file(std::string_view name);
// The fallback name of a shared library: "lib" + name + ".so.0".
std::string versioned_library_file(std::string_view name);

// $XDG_CONFIG_HOME (or $HOME/.config): the folder where programs keep their
// per-user configuration. Nothing when neither gives an absolute folder.
std::optional<std::filesystem::path> user_config_dir();

// $XDG_CONFIG_HOME (or $HOME/.config) joined with the app identifier.
// Nothing when neither variable gives an absolute folder.
std::optional<std::filesystem::path> app_config_dir();

// The running program's own file, resolved through /proc/self/exe.
std::optional<std::filesystem::path> executable_path();

// A path as UTF-8 text, invalid sequences replaced by U+FFFD.
std::string path_to_text(const std::filesystem::path& path);

// The value of an environment variable, or nothing when it is unset.
std::optional<std::string> env(const char* name);

// Whether anything is at the path (symbolic links followed); a path that
// cannot be looked at counts as nothing.
bool names_anything(const std::filesystem::path& path);

// The operating system's text for an errno value.
std::string os_error_text(int error);

}  // namespace platform
