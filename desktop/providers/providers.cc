/*
 * Decides which execution providers this machine offers and which one translation uses. info()
 * gathers the inputs (the engine's GPU devices, the fake-no-GPU switch, the settings file, whether
 * the CUDA runtime is installed) and passes them to decide(), which reads nothing else, so tests
 * can feed it made-up device lists.
 */
#include "desktop/providers/providers.h"

#include "desktop/cuda/runtime.h"
#include "desktop/models/files.h"
#include "engine/engine.h"
#include "engine/library.h"
#include "platform/platform.h"
#include "platform/utf8.h"

namespace velloran_desktop::providers {
namespace {

namespace fs = std::filesystem;

// In the tests, libllama.so and libllama.so.0 make a folder count but llama.dll does not.
bool holds_engine(const fs::path& folder) { return velloran_llm::find_lib(folder, "llama").has_value(); }

std::vector<velloran_llm::DeviceInfo> engine_devices() {
  auto folder = engine_dir();
  // A missing engine folder or a failed load gives an empty list, which decide() turns into Cpu.
  if (!folder) return {};
  auto engine = velloran_llm::Engine::load(*folder);
  if (!engine) return {};
  return engine->gpu_devices();
}

bool fake_no_gpu_switch() {
  auto value = platform::env("TRANSLATE_FAKE_VRAM_MB");
  // Only the exact text "0" hides devices; any other value leaves them visible.
  return value && platform::is_valid_utf8(*value) && *value == "0";
}

}  // namespace

nlohmann::ordered_json to_json(const ProviderInfo& info) {
  return {{"selected", wire_name(info.selected)},
          {"vulkan", info.vulkan},
          {"cuda", info.cuda},
          {"metal", info.metal},
          {"cudaInstalled", info.cudaInstalled},
          {"cudaVramMb", info.cudaVramMb},
          {"vulkanVramMb", info.vulkanVramMb},
          {"cudaNote", info.cudaNote}};
}

platform::Result<fs::path, std::string> engine_dir_from(const std::optional<fs::path>& resource_dir,
                                                        const std::optional<fs::path>& dev_model_folder) {
  // Taken as given, without checking that the folder holds the engine.
  if (auto dir = platform::env("TRANSLATE_LLM_DIR")) return fs::path(*dir);
  std::vector<fs::path> candidates;
  if (resource_dir) {
    candidates.push_back(*resource_dir / "resources" / "engine");
    if (resource_dir->has_parent_path()) candidates.push_back(resource_dir->parent_path() / "Frameworks");
  }
  if (dev_model_folder) {
    candidates.push_back(*dev_model_folder / "vulkan");
    candidates.push_back(*dev_model_folder / "cpu");
  }
  for (const fs::path& candidate : candidates) {
    if (holds_engine(candidate)) return candidate;
  }
  return platform::fail(std::string(kEngineMissing));
}

platform::Result<fs::path, std::string> engine_dir() {
  std::optional<fs::path> resources;
  if (auto program = platform::executable_path(); program && program->has_parent_path()) {
    resources = program->parent_path();
  }
  return engine_dir_from(resources, models::dev_model_folder());
}

ProviderInfo decide(const std::vector<velloran_llm::DeviceInfo>& devices, bool fake_no_gpu,
                    const settings::Settings& settings, bool cuda_installed) {
  ProviderInfo info;
  if (auto chosen = velloran_llm::choose_device(devices, "vulkan")) {
    const std::uint64_t memory = devices[*chosen].memory;
    // Bytes to MiB by a shift that truncates: 1500 MiB minus one byte gives 1499. It is recorded
    // before the threshold and the fake switch apply, so the figure shows even for an unusable
    // device.
    info.vulkanVramMb = memory >> 20;
    info.vulkan = !fake_no_gpu && memory >= kVulkanMinBytes;
  }
  if (!fake_no_gpu) {
    for (const auto& device : devices) {
      // Metal counts on the exact backend name "Metal", with no memory threshold.
      if (device.backend == "Metal") info.metal = true;
    }
  }
  info.cudaInstalled = cuda_installed;

  // The preference without a setting: Vulkan, then Metal, then Cpu.
  const Provider fallback = info.vulkan ? Provider::Vulkan : info.metal ? Provider::Metal : Provider::Cpu;
  if (!settings.executionProvider) {
    // gpu "off" applies only when no provider is set, and only in lower case.
    info.selected = settings.gpu == "off" ? Provider::Cpu : fallback;
    return info;
  }
  switch (*settings.executionProvider) {
    case Provider::Cpu: info.selected = Provider::Cpu; break;
    case Provider::Vulkan: info.selected = info.vulkan ? Provider::Vulkan : fallback; break;
    case Provider::Metal: info.selected = info.metal ? Provider::Metal : fallback; break;
    // A CUDA request gets the fallback, never CUDA.
    case Provider::Cuda: info.selected = fallback; break;
  }
  return info;
}

ProviderInfo info() {
  return decide(engine_devices(), fake_no_gpu_switch(), settings::load(), cuda::installed());
}

}  // namespace velloran_desktop::providers
