// Which execution providers this machine offers, the one the settings select,
// and the folder that holds the engine libraries.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "desktop/providers/provider.h"
#include "desktop/settings/settings.h"
#include "engine/devices.h"
#include "platform/result.h"

namespace velloran_desktop::providers {

inline constexpr std::string_view kEngineMissing = "Engine files are missing. Reinstall the app.";
inline constexpr std::string_view kCudaNote = "Requires a supported NVIDIA graphics card and a current driver.";

// A Vulkan device counts as usable from this much memory (1500 MiB).
inline constexpr std::uint64_t kVulkanMinBytes = 1500ull << 20;

struct ProviderInfo {
  Provider selected = Provider::Cpu;
  bool vulkan = false;
  bool cuda = false;  // no CUDA device is ever offered on this platform
  bool metal = false;
  bool cudaInstalled = false;
  std::uint64_t cudaVramMb = 0;
  std::uint64_t vulkanVramMb = 0;  // the chosen Vulkan device's memory, also when too small
  std::string cudaNote = std::string(kCudaNote);

  bool operator==(const ProviderInfo&) const = default;
};

// The keys in declaration order; `selected` as its wire name.
nlohmann::ordered_json to_json(const ProviderInfo& info);

// The engine folder: TRANSLATE_LLM_DIR as given; else the first of
// <resources>/resources/engine, <resources>/../Frameworks and the development
// model folder's "vulkan" and "cpu" that holds the llama library.
platform::Result<std::filesystem::path, std::string> engine_dir_from(
    const std::optional<std::filesystem::path>& resource_dir,
    const std::optional<std::filesystem::path>& dev_model_folder);

// engine_dir_from() with the executable's folder as the resource folder and
// the running program's development model folder.
platform::Result<std::filesystem::path, std::string> engine_dir();

// The availability flags and the selection for a device list. `fake_no_gpu`
// is TRANSLATE_FAKE_VRAM_MB being exactly "0", which hides every device from
// the flags (not from vulkanVramMb).
ProviderInfo decide(const std::vector<velloran_llm::DeviceInfo>& devices, bool fake_no_gpu,
                    const settings::Settings& settings, bool cuda_installed);

// Loads the engine from engine_dir() (once per process) and decides on its
// devices, the settings file and the CUDA runtime. A missing engine or a
// failed load only means that no device is seen. Never call it on the
// window's thread: the first call loads the engine libraries.
ProviderInfo info();

}  // namespace velloran_desktop::providers
