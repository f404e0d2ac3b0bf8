/*
 * Locates model files and deletes them. A lookup tries the models folder under the app
 * configuration folder first and the development model folder second, and a missing configuration
 * folder only skips the first place. Removal works in the models folder alone: the partial
 * download goes first, then the model file, which is retried while the operating system refuses.
 */
#include "desktop/models/files.h"

#include <chrono>
#include <system_error>
#include <thread>

#include "platform/dev_root.h"
#include "platform/platform.h"

namespace velloran_desktop::models {
namespace {

namespace fs = std::filesystem;

constexpr int kRemoveAttempts = 25;
constexpr auto kRemovePause = std::chrono::milliseconds(200);

}  // namespace

platform::Result<fs::path, std::string> models_dir() {
  auto config = platform::app_config_dir();
  if (!config) return platform::fail(std::string(kNoConfigFolder));
  return *config / "models";
}

fs::path partial_path(const fs::path& model_file) {
  fs::path partial = model_file;
  partial.replace_extension("gguf.part");
  return partial;
}

std::optional<fs::path> dev_root() { return platform::dev_root(); }

std::optional<fs::path> dev_model_folder() {
  auto root = dev_root();
  if (!root) return std::nullopt;
  return platform::dev_folder(*root);
}

std::optional<fs::path> installed_path(std::string_view file) {
  if (auto dir = models_dir(); dir.ok() && platform::names_anything(*dir / file)) return *dir / file;
  if (auto dev = dev_model_folder(); dev && platform::names_anything(*dev / file)) return *dev / file;
  return std::nullopt;
}

platform::Result<void, std::string> remove(std::string_view file) {
  auto dir = models_dir();
  if (!dir) return platform::fail(dir.error());
  const fs::path model = *dir / file;
  std::error_code ignored;
  // Removed before the existence check, so a lone partial download is cleared even when no model
  // file exists.
  fs::remove(partial_path(model), ignored);
  if (!platform::names_anything(model)) return {};

  std::error_code last;
  for (int attempt = 0; attempt < kRemoveAttempts; ++attempt) {
    fs::remove(model, last);
    if (!last) return {};  // removed, or gone meanwhile
    // The pause follows every failure, the last one included, so giving up takes at least 25 × 200
    // ms = 5 s.
    std::this_thread::sleep_for(kRemovePause);
  }
  return platform::fail("could not remove the model file (is it still loading?): " + last.message());
}

}  // namespace velloran_desktop::models
