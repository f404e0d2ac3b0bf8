/*
 * Keeps the first-run marker file: onboarded() only asks whether it exists, and set_onboarded()
 * writes it through replace_file after creating its folders, or deletes it.
 */
#include "desktop/onboarding/onboarding.h"

#include <system_error>

#include "platform/platform.h"
#include "platform/replace_file.h"

namespace velloran_desktop::onboarding {

namespace fs = std::filesystem;

std::optional<fs::path> marker() {
  auto folder = platform::app_config_dir();
  if (!folder) return std::nullopt;
  return *folder / "onboarded";
}

bool onboarded() {
  auto path = marker();
  if (!path) return true;
  std::error_code ec;
  // With the error_code overload a failed check returns false, so an unreadable folder reads as
  // not onboarded.
  return fs::exists(*path, ec);
}

platform::Result<void, std::string> set_onboarded(bool on) {
  auto path = marker();
  if (!path) return platform::fail(std::string("no config directory"));
  std::error_code ec;
  if (!on) {
    fs::remove(*path, ec);
    return {};
  }
  fs::create_directories(path->parent_path(), ec);
  if (ec) return platform::fail(ec.message());
  return platform::replace_file(*path, "1");
}

}  // namespace velloran_desktop::onboarding
