/*
 * Checks choose_device against a fixed list that spans three backends, covering the preference for
 * discrete devices, ASCII case folding, ties, and backend names with no device.
 */
#include "engine/devices.h"

#include <gtest/gtest.h>

namespace velloran_llm {
namespace {

TEST(ChooseDevice, PrefersDiscreteThenMemoryLastOfEquals) {
  const std::vector<DeviceInfo> devices = {
      {"Vulkan", "integrated big", 16ull << 30, true},   // 0
      {"Vulkan", "discrete small", 4ull << 30, false},   // 1
      {"Metal", "apple", 32ull << 30, true},             // 2
      {"CUDA", "first", 8ull << 30, false},              // 3
      {"CUDA", "second", 8ull << 30, false},             // 4
      {"CUDA", "smaller", 6ull << 30, false},            // 5
  };
  struct Case {
    const char* backend;
    std::optional<std::size_t> chosen;
  } cases[] = {
      {"Vulkan", 1},        // discrete beats integrated with more memory
      {"vulkan", 1},        // ASCII case ignored
      {"metal", 2},
      {"CUDA", 4},          // equal pairs: the later device
      {"cuda", 4},
      {"OpenCL", std::nullopt},
      {"", std::nullopt},
  };
  // Streaming the backend name shows which case failed.
  for (const auto& c : cases) EXPECT_EQ(choose_device(devices, c.backend), c.chosen) << c.backend;
}

TEST(ChooseDevice, IntegratedOnlyPicksMostMemory) {
  const std::vector<DeviceInfo> devices = {{"Metal", "a", 8, true}, {"Metal", "b", 16, true}};
  // All devices here are integrated, so the first tuple element ties and memory alone decides: 16
  // beats 8, giving index 1.
  EXPECT_EQ(choose_device(devices, "METAL"), 1u);
}

}  // namespace
}  // namespace velloran_llm
