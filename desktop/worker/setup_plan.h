// The decisions of the worker's engine set-up, as a pure function of what the
// set-up found: GPU layers, Best on the processor falling back to Good, the
// number of parallel sequences, the context size and flash attention.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/providers/provider.h"

namespace velloran_desktop::worker {

struct SetupInputs {
  std::string_view entry;  // catalogue id chosen from the settings: "good", "better", "best"
  providers::Provider provider;
  std::uint64_t vram_mb;  // video memory of the provider's device, MiB
  std::uint64_t ram_mb;   // memory, MiB
  std::optional<std::string> gpu_layers_env;  // TRANSLATE_GPU_LAYERS
  std::optional<std::string> parallel_env;    // TRANSLATE_PARALLEL
  std::optional<unsigned> processors;         // available to the process; nothing when unknown
  bool good_installed = false;                // Good's model file is installed
  std::int32_t tier_layers = 0;               // the GPU layers models::tier gives the entry
  std::int32_t good_tier_layers = 0;          // the same for Good
};

struct SetupPlan {
  std::string_view entry;  // the entry in use
  bool use_good_file;      // Best without GPU layers: load Good's installed file instead
  std::int32_t gpu_layers;  // -1: all
  std::uint32_t parallel;   // 1 to 16
  std::uint32_t n_ctx;      // context per sequence
  bool flash;

  bool operator==(const SetupPlan&) const = default;
};

// Nothing when Best gets no GPU layers and Good is not installed ("NO_MODEL").
std::optional<SetupPlan> plan_setup(const SetupInputs& in);

// The engine's backend name of a provider: "CPU", "Vulkan", "CUDA", "Metal".
std::string_view backend_name(providers::Provider provider);

// Environment numbers: a signed 32-bit decimal with an optional "+" or "-",
// and an unsigned one with an optional "+"; nothing else is accepted.
std::optional<std::int32_t> parse_int32(std::string_view text);
std::optional<std::uint32_t> parse_uint32(std::string_view text);

}  // namespace velloran_desktop::worker
