/*
 * Collects the places where the program meets Linux: shared-library file names, environment
 * variables, the per-user configuration folder, its own executable's path, path text and error
 * text. The configuration folder is chosen by trying XDG_CONFIG_HOME, then HOME with ".config"
 * appended. Each counts only when it is set, non-empty and absolute, and app_config_dir appends
 * the application identifier to whichever one wins.
 */
#include "platform/platform.h"

#include <cstdlib>
#include <system_error>

#include "platform/utf8.h"

namespace platform {

std::string library_file(std::string_view name) {
  return "lib" + std::string(name) + ".so";
}

std::string versioned_library_file(std::string_view name) {
  return "lib" + std::string(name) + ".so.0";
}

std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::optional<std::filesystem::path> user_config_dir() {
  // A relative value such as "relative" is skipped rather than read against the current folder, so
  // the search falls through to HOME.
  if (auto xdg = env("XDG_CONFIG_HOME"); xdg && !xdg->empty() && xdg->front() == '/') {
    return std::filesystem::path(*xdg);
  }
  if (auto home = env("HOME"); home && !home->empty() && home->front() == '/') {
    return std::filesystem::path(*home) / ".config";
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> app_config_dir() {
  auto base = user_config_dir();
  if (!base) return std::nullopt;
  return *base / kAppIdentifier;
}

std::optional<std::filesystem::path> executable_path() {
  std::error_code ec;
  // /proc/self/exe is a link to the running executable, so reading it gives that file's path; any
  // error gives nothing.
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  return path;
}

std::string path_to_text(const std::filesystem::path& path) {
  return to_utf8_lossy(path.native());
}

bool names_anything(const std::filesystem::path& path) {
  std::error_code ec;
  // The error_code overload returns false on a permission or lookup error instead of throwing.
  return std::filesystem::exists(path, ec);
}

std::string os_error_text(int error) { return std::system_category().message(error); }

}  // namespace platform
