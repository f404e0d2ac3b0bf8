// The three translation models the desktop program offers, and how well each
// fits this machine.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/mt/options.h"

namespace velloran_desktop::models {

// One catalogue row. Rows live for the whole program and are referred to.
struct ModelSpec {
  std::string_view id;    // "good", "better", "best": in settings and on the command channel
  std::string_view label;
  std::string_view name;
  std::string_view file;  // the GGUF file's name in the models folder
  std::uint64_t sizeMb;   // download size in MiB (progress display only)
  std::uint64_t vramFullMb;
  std::uint64_t vramMinMb;
  std::uint64_t ramMinMb;
  std::int32_t layers;
  velloran_core::mt::PromptFamily family;
  bool loadFlag;  // the engine's model-loading flag for this model
};

inline constexpr std::array<ModelSpec, 3> MODELS = {{
    {"good", "Good", "Hy-MT2 1.8B", "Hy-MT2-1.8B-Q4_K_M.gguf", 1081, 3600, 1500, 4000, 32,
     velloran_core::mt::prompt_family::HyMt2, true},
    {"better", "Better", "Hy-MT2 7B", "Hy-MT2-7B-Q4_K_M.gguf", 4411, 6500, 3500, 9000, 32,
     velloran_core::mt::prompt_family::HyMt2Alt, true},
    {"best", "Best", "Gemma 4 26B", "gemma-4-26B-A4B-it-qat-UD-Q4_K_XL.gguf", 13590, 16000, 8000, 20000,
     30, velloran_core::mt::prompt_family::Gemma4Chat, false},
}};

// How a model fits this machine.
struct Tier {
  std::string level;  // "ok", "warn", "cpu" or "blocked"
  std::string note;   // for the user; empty for "ok"
  std::int32_t gpuLayers = 0;  // -1 all, 0 none

  bool operator==(const Tier&) const = default;
};

// {"level", "note", "gpuLayers"} in that order.
nlohmann::ordered_json to_json(const Tier& tier);

// "better" and "best" name their rows (exactly); anything else, or no id,
// is the Good row.
const ModelSpec& spec_or_default(const std::optional<std::string>& id);

// The row to translate with: the chosen one when its file is installed, else
// Good when that one is, else nothing.
const ModelSpec* usable(const std::optional<std::string>& id);

// Rates the row against video memory and memory in MiB (memory 0: not known).
Tier tier(const ModelSpec& spec, std::uint64_t vram_mb, std::uint64_t ram_mb);

// MiB as whole gigabytes for notes: divided by 1024, ties to even, " GB".
std::string gigabytes(std::uint64_t mb);

}  // namespace velloran_desktop::models
