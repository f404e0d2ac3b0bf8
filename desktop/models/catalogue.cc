/*
 * Picks a model spec from entries 0 to 2 of MODELS and judges whether it fits the machine's
 * memory. spec_or_default maps an id to a spec, and usable falls back to entry 0 when the chosen
 * file is not installed. tier compares video memory and memory in MB against a spec's thresholds.
 * It returns a level, a message built with fill and gigabytes, and a GPU layer count.
 */
#include "desktop/models/catalogue.h"

#include <algorithm>
#include <cmath>

#include "desktop/models/files.h"

namespace velloran_desktop::models {
namespace {

const ModelSpec& good() { return MODELS[0]; }

// Replaces each "{}" of the pattern, in order, with the next value.
std::string fill(std::string_view pattern, std::initializer_list<std::string> values) {
  std::string out;
  auto value = values.begin();
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern.compare(i, 2, "{}") == 0 && value != values.end()) {
      out += *value++;
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

std::int32_t partial_layers(const ModelSpec& spec, std::uint64_t vram_mb) {
  // Example: vram 5296, vramFullMb 8192 and 32 layers give usable 4096, f = 0.5 and 16 layers. f
  // is clamped to 0.1–0.95 and the result is at least 1.
  const double usable = vram_mb < 1200 ? 0.0 : static_cast<double>(vram_mb - 1200);
  const double f = std::clamp(usable / static_cast<double>(spec.vramFullMb), 0.1, 0.95);
  const double layers = std::floor(f * static_cast<double>(spec.layers));
  return std::max(static_cast<std::int32_t>(layers), 1);
}

}  // namespace

nlohmann::ordered_json to_json(const Tier& tier) {
  return {{"level", tier.level}, {"note", tier.note}, {"gpuLayers", tier.gpuLayers}};
}

// Any other id, including none or an unknown one, maps to entry 0.
const ModelSpec& spec_or_default(const std::optional<std::string>& id) {
  if (id == "better") return MODELS[1];
  if (id == "best") return MODELS[2];
  return good();
}

// Returns nullptr only when neither the chosen file nor entry 0's file is installed.
const ModelSpec* usable(const std::optional<std::string>& id) {
  const ModelSpec& chosen = spec_or_default(id);
  if (installed_path(chosen.file)) return &chosen;
  if (installed_path(good().file)) return &good();
  return nullptr;
}

std::string gigabytes(std::uint64_t mb) {
  std::uint64_t whole = mb / 1024;
  const std::uint64_t rest = mb % 1024;
  // Rounds halves to even: 1536 MB gives 2 GB, 2560 MB gives 2 GB and 1600 MB gives 2 GB.
  if (rest > 512 || (rest == 512 && whole % 2 == 1)) ++whole;
  return std::to_string(whole) + " GB";
}

Tier tier(const ModelSpec& spec, std::uint64_t vram, std::uint64_t ram) {
  const auto& G = gigabytes;
  // A ram of 0 is never treated as too little.
  const bool short_of_memory = ram != 0 && ram < spec.ramMinMb;
  // "ok" carries -1 layers; the blocked and processor levels carry 0.
  if (vram >= spec.vramFullMb) return {"ok", "", -1};
  if (vram >= spec.vramMinMb) {
    if (short_of_memory) {
      return {"blocked",
              fill("Needs {} of video memory, or {} of memory. This PC has {} and {}.",
                   {G(spec.vramFullMb), G(spec.ramMinMb), G(vram), G(ram)}),
              0};
    }
    return {"warn",
            fill("Your graphics card has {} of video memory; the model wants {}. Slower.",
                 {G(vram), G(spec.vramFullMb)}),
            partial_layers(spec, vram)};
  }
  // Below vramMinMb this id is blocked whatever the memory, before the memory test is reached.
  if (spec.id == "best") {
    return {"blocked", fill("Needs a graphics card with at least {} of video memory.", {G(spec.vramFullMb)}),
            0};
  }
  if (short_of_memory) {
    return {"blocked",
            fill("Needs {} of video memory, or {} of memory. This PC has {}.",
                 {G(spec.vramFullMb), G(spec.ramMinMb), G(ram)}),
            0};
  }
  if (spec.id == "better") {
    return {"cpu", "No graphics card with enough video memory. Runs on the processor, several seconds per paragraph.",
            0};
  }
  return {"cpu", "No graphics card found. Runs on the processor, about a second per paragraph.", 0};
}

}  // namespace velloran_desktop::models
