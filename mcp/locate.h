// Where velloran-mcp finds its engine folder and model file, and loading
// them on first need.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "engine/model.h"
#include "platform/result.h"

namespace velloran_mcp {

// The one model file the server loads, prompted as TranslateGemma.
inline constexpr std::string_view kModelFileName = "translategemma-4b-it-Q4_K_M.gguf";

inline constexpr std::string_view kNoEngine =
    "no translation engine found. Reinstalling Ardentic Translate fixes this.";
inline constexpr std::string_view kNoModel =
    "no translation model is installed. Open the Ardentic Translate app once and download the "
    "model, then retry.";

// The fixed places the search starts from, worked out once per attempt.
struct Places {
  std::optional<std::filesystem::path> executable_folder;
  std::optional<std::filesystem::path> dev_folder;
};
Places running_places();

// The first engine folder that applies: TRANSLATE_LLM_DIR as given, else the
// first of resources/engine, ../Frameworks (beside the executable) and the
// development folder's vulkan and cpu that holds the llama library.
std::optional<std::filesystem::path> engine_folder(const Places& places);

// The first model file that applies: TRANSLATE_LLM_MODEL as given, else the
// file in the desktop program's models folder or in the development folder,
// when present.
std::optional<std::filesystem::path> model_file(const Places& places);

// -1 (every layer on the graphics device) when the engine folder holds a GPU
// backend, 0 otherwise.
std::int32_t gpu_layers(const std::filesystem::path& engine_folder);

// The process's model: loaded on the first call that finds an engine and a
// model, then kept. A failed attempt keeps nothing, so the next call looks
// again from the start.
using ModelSlot = std::optional<velloran_llm::Model>;
platform::Result<const velloran_llm::Model*, std::string> ensure_loaded(ModelSlot& slot);

}  // namespace velloran_mcp
