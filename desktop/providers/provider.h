// The execution providers the engine can run a model on, with their names in
// the settings file and on the command channel.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace velloran_desktop::providers {

enum class Provider : std::uint8_t {
  Cpu = 0,
  Vulkan = 1,
  Cuda = 2,
  Metal = 3,
};

// "cpu", "vulkan", "cuda" or "metal".
constexpr std::string_view wire_name(Provider provider) {
  switch (provider) {
    case Provider::Cpu: return "cpu";
    case Provider::Vulkan: return "vulkan";
    case Provider::Cuda: return "cuda";
    case Provider::Metal: return "metal";
  }
  return "cpu";
}

// The provider with exactly this wire name (lower case), or nothing.
constexpr std::optional<Provider> from_wire_name(std::string_view name) {
  for (Provider p : {Provider::Cpu, Provider::Vulkan, Provider::Cuda, Provider::Metal}) {
    if (wire_name(p) == name) return p;
  }
  return std::nullopt;
}

}  // namespace velloran_desktop::providers
