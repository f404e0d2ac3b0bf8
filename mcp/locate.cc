/*
 * Finds an engine folder and a model file, then loads them into a slot the caller keeps.
 * running_places works out the executable folder and, from it, the development folder.
 * engine_folder and model_file each take an environment variable unchecked before trying fixed
 * candidates under those places. ensure_loaded searches only while the slot is empty, takes the
 * GPU layer count from the engine folder's contents, reports the chosen paths on standard error
 * and fills the slot only after both loads succeed.
 */
#include "mcp/locate.h"

#include <cstdio>
#include <vector>

#include "engine/engine.h"
#include "engine/library.h"
#include "platform/dev_root.h"
#include "platform/platform.h"

namespace velloran_mcp {
namespace {

namespace fs = std::filesystem;

bool holds_engine(const fs::path& folder) {
  // A folder counts as an engine folder only when find_lib locates the llama library in it.
  return velloran_llm::find_lib(folder, "llama").has_value();
}

// Informational only: a closed standard error changes nothing.
void report_attempt(const fs::path& engine, const fs::path& model) {
  // Paths go through path_to_text, which the tests expect to turn bytes that are not valid UTF-8
  // into replacement characters.
  const std::string line = "[velloran-mcp] engine " + platform::path_to_text(engine) + " model " +
                           platform::path_to_text(model) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

Places running_places() {
  Places places;
  if (auto program = platform::executable_path()) {
    fs::path folder = program->parent_path();
    // An empty parent names no folder, so executable_folder stays unset.
    if (!folder.empty()) places.executable_folder = std::move(folder);
  }
  // The development folder is derived only from a known executable folder.
  if (places.executable_folder) {
    if (auto root = platform::dev_root(*places.executable_folder)) {
      places.dev_folder = platform::dev_folder(*root);
    }
  }
  return places;
}

std::optional<fs::path> engine_folder(const Places& places) {
  if (auto dir = platform::env("TRANSLATE_LLM_DIR")) return fs::path(*dir);
  std::vector<fs::path> candidates;
  if (places.executable_folder) {
    candidates.push_back(*places.executable_folder / "resources" / "engine");
    // Kept unnormalized, so a match reads as exe/bin/../Frameworks.
    candidates.push_back(*places.executable_folder / "../Frameworks");
  }
  if (places.dev_folder) {
    candidates.push_back(*places.dev_folder / "vulkan");
    candidates.push_back(*places.dev_folder / "cpu");
  }
  for (const fs::path& candidate : candidates) {
    if (holds_engine(candidate)) return candidate;
  }
  return std::nullopt;
}

std::optional<fs::path> model_file(const Places& places) {
  if (auto file = platform::env("TRANSLATE_LLM_MODEL")) return fs::path(*file);
  if (auto config = platform::app_config_dir()) {
    fs::path installed = *config / "models" / kModelFileName;
    if (platform::names_anything(installed)) return installed;
  }
  if (places.dev_folder) {
    fs::path dev_model = *places.dev_folder / kModelFileName;
    if (platform::names_anything(dev_model)) return dev_model;
  }
  return std::nullopt;
}

std::int32_t gpu_layers(const fs::path& engine_folder) {
  const bool gpu = velloran_llm::find_lib(engine_folder, "ggml-vulkan") ||
                   velloran_llm::find_lib(engine_folder, "ggml-metal");
  return gpu ? -1 : 0;
}

platform::Result<const velloran_llm::Model*, std::string> ensure_loaded(ModelSlot& slot) {
  // A filled slot returns at once: no search, no environment read and no report.
  if (slot) return &*slot;

  const Places places = running_places();
  // The engine is settled first: with neither installed, its message wins.
  auto engine_dir = engine_folder(places);
  if (!engine_dir) return platform::fail(std::string(kNoEngine));
  auto model_path = model_file(places);
  if (!model_path) return platform::fail(std::string(kNoModel));
  const std::int32_t layers = gpu_layers(*engine_dir);

  report_attempt(*engine_dir, *model_path);
  auto engine = velloran_llm::Engine::load(*engine_dir);
  if (!engine) return platform::fail(engine.error().message());
  auto model = engine->load_model(*model_path, layers, /*load_flag=*/true, std::nullopt);
  if (!model) return platform::fail(model.error().message());
  // Reached only after both loads succeed, so every earlier return leaves the slot empty.
  slot.emplace(std::move(*model));
  return &*slot;
}

}  // namespace velloran_mcp
