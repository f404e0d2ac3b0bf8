// GPU devices as the engine reports them, and the choice of one for a backend.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velloran_llm {

struct DeviceInfo {
  std::string backend;      // the backend registry's name: "Metal", "Vulkan", "CUDA"...
  std::string description;  // the engine's description of the device
  std::uint64_t memory = 0; // total memory in bytes
  bool integrated = false;
};

// The device to load onto for a backend name: among the devices of that
// backend (ignoring ASCII case), the greatest (discrete, memory); the last one
// of equals wins. Nothing when the backend has no device.
std::optional<std::size_t> choose_device(const std::vector<DeviceInfo>& devices,
                                         std::string_view backend);

}  // namespace velloran_llm
