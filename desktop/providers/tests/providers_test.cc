// The provider decision on injected device lists, the engine folder on
// folders built in the test, and info() on the real engine.
#include "desktop/providers/providers.h"

#include <gtest/gtest.h>

#include "platform/testing/temp_dir.h"

namespace velloran_desktop::providers {
namespace {

namespace fs = std::filesystem;
using platform::testing::TempDir;
using platform::testing::write_file;
using velloran_llm::DeviceInfo;

constexpr std::uint64_t MiB = 1ull << 20;

// Sizes are given in MiB and stored in bytes; the backend can be varied to test how its case is
// matched.
DeviceInfo vulkan(std::uint64_t mb, bool integrated = false, const char* backend = "Vulkan") {
  return {backend, "test device", mb * MiB, integrated};
}

// Settings with only the provider and the gpu switch set; everything else stays at its default.
settings::Settings choosing(std::optional<Provider> provider, std::optional<std::string> gpu = std::nullopt) {
  settings::Settings s;
  s.executionProvider = provider;
  s.gpu = std::move(gpu);
  return s;
}

struct DecideCase {
  const char* name;
  std::vector<DeviceInfo> devices;
  bool fake_no_gpu;
  settings::Settings settings;
  Provider selected;
  bool vulkan, metal;
  std::uint64_t vulkan_mb;
};

void PrintTo(const DecideCase& c, std::ostream* os) { *os << c.name; }

// Each row gives the name, devices, fake switch and settings, then the expected selection, vulkan
// and metal flags and vulkanVramMb. One Vulkan device is chosen before the threshold applies: a
// 1024 MiB discrete card is picked over a 16 GB integrated one, so Vulkan stays off. Backend
// "VULKAN" counts, "metal" does not. The flags report availability, not the selection: with Cpu
// chosen, vulkan stays true. A chosen provider that is missing or too small falls back to the next
// available one, and a set provider overrides gpu "off".
const DecideCase kDecideCases[] = {
    {"NoDevices", {}, false, choosing(Provider::Vulkan), Provider::Cpu, false, false, 0},
    {"SmallVulkan", {vulkan(1024)}, false, {}, Provider::Cpu, false, false, 1024},
    {"VulkanAtTheThreshold", {vulkan(1500)}, false, {}, Provider::Vulkan, true, false, 1500},
    {"JustBelowTheThreshold", {{"Vulkan", "d", 1500 * MiB - 1, false}}, false, {}, Provider::Cpu, false, false, 1499},
    {"DiscreteBeatsIntegrated", {vulkan(16384, true), vulkan(4096)}, false, {}, Provider::Vulkan, true, false, 4096},
    {"SmallDiscreteStillChosen", {vulkan(1024), vulkan(16384, true)}, false, {}, Provider::Cpu, false, false, 1024},
    {"LaterOfEqualsWins", {vulkan(2048), {"VULKAN", "b", 2048 * MiB, false}}, false, {}, Provider::Vulkan, true,
     false, 2048},
    {"VulkanInCapitals", {vulkan(8192, false, "VULKAN")}, false, {}, Provider::Vulkan, true, false, 8192},
    {"MetalExactCase", {{"Metal", "m", 0, true}}, false, {}, Provider::Metal, false, true, 0},
    {"MetalLowerCaseDoesNotCount", {{"metal", "m", 64 * MiB, false}}, false, {}, Provider::Cpu, false, false, 0},
    {"VulkanBeforeMetal", {{"Metal", "m", 0, true}, vulkan(8192)}, false, {}, Provider::Vulkan, true, true, 8192},
    {"FakeSwitchHidesDevices", {{"Metal", "m", 0, true}, vulkan(8192)}, true, {}, Provider::Cpu, false, false, 8192},
    {"FakeSwitchWithVulkanChosen", {vulkan(8192)}, true, choosing(Provider::Vulkan), Provider::Cpu, false, false,
     8192},
    {"CpuChosen", {vulkan(8192)}, false, choosing(Provider::Cpu), Provider::Cpu, true, false, 8192},
    {"MetalChosenWithoutMetal", {vulkan(8192)}, false, choosing(Provider::Metal), Provider::Vulkan, true, false, 8192},
    {"MetalChosen", {vulkan(8192), {"Metal", "m", 0, true}}, false, choosing(Provider::Metal), Provider::Metal, true,
     true, 8192},
    {"VulkanChosenButTooSmall", {vulkan(1024), {"Metal", "m", 0, true}}, false, choosing(Provider::Vulkan),
     Provider::Metal, false, true, 1024},
    {"CudaChosenGivesTheDefault", {vulkan(8192)}, false, choosing(Provider::Cuda), Provider::Vulkan, true, false, 8192},
    {"GpuOff", {vulkan(8192), {"Metal", "m", 0, true}}, false, choosing(std::nullopt, "off"), Provider::Cpu, true,
     true, 8192},
    {"GpuOffCapitalised", {vulkan(8192)}, false, choosing(std::nullopt, "Off"), Provider::Vulkan, true, false, 8192},
    {"ProviderWinsOverGpuOff", {vulkan(8192)}, false, choosing(Provider::Vulkan, "off"), Provider::Vulkan, true, false,
     8192},
    {"OtherBackendsIgnored", {{"CUDA", "c", 24576 * MiB, false}}, false, {}, Provider::Cpu, false, false, 0},
};

class DecideTest : public testing::TestWithParam<DecideCase> {};

TEST_P(DecideTest, FlagsAndSelection) {
  const DecideCase& c = GetParam();
  // cuda_installed is false here; the CUDA fields are checked to stay at their defaults in every
  // case.
  const ProviderInfo info = decide(c.devices, c.fake_no_gpu, c.settings, false);
  EXPECT_EQ(info.selected, c.selected);
  EXPECT_EQ(info.vulkan, c.vulkan);
  EXPECT_EQ(info.metal, c.metal);
  EXPECT_EQ(info.vulkanVramMb, c.vulkan_mb);
  EXPECT_FALSE(info.cuda);
  EXPECT_EQ(info.cudaVramMb, 0u);
  EXPECT_EQ(info.cudaNote, kCudaNote);
}

INSTANTIATE_TEST_SUITE_P(Machines, DecideTest, testing::ValuesIn(kDecideCases),
                         [](const auto& info) { return info.param.name; });

TEST(ProviderInfo, JsonKeysInOrder) {
  // cuda_installed true passes through to cudaInstalled while cuda itself stays false.
  const ProviderInfo info = decide({vulkan(2048)}, false, {}, true);
  EXPECT_EQ(to_json(info).dump(),
            R"({"selected":"vulkan","vulkan":true,"cuda":false,"metal":false,"cudaInstalled":true,)"
            R"("cudaVramMb":0,"vulkanVramMb":2048,"cudaNote":"Requires a supported NVIDIA graphics card and a current driver."})");
}

TEST(WireNames, ExactLowerCase) {
  for (Provider p : {Provider::Cpu, Provider::Vulkan, Provider::Cuda, Provider::Metal}) {
    // Each provider survives the round trip to its wire name and back.
    EXPECT_EQ(from_wire_name(wire_name(p)), p);
  }
  EXPECT_EQ(wire_name(Provider::Metal), "metal");
  // Matching is exact: capitals, trailing spaces and the empty string find nothing.
  EXPECT_FALSE(from_wire_name("Vulkan"));
  EXPECT_FALSE(from_wire_name("cpu "));
  EXPECT_FALSE(from_wire_name(""));
}

struct EngineDirCase {
  const char* name;
  std::vector<std::string> files;
  std::string expected;  // relative to the test folder; empty: the error
};

void PrintTo(const EngineDirCase& c, std::ostream* os) { *os << c.name; }

// The resource folder is "app/bin", the development model folder "dev".
const EngineDirCase kEngineDirCases[] = {
    {"ResourcesFirst", {"app/bin/resources/engine/libllama.so", "app/Frameworks/libllama.so", "dev/vulkan/libllama.so"},
     "app/bin/resources/engine"},
    {"Frameworks", {"app/Frameworks/libllama.so.0", "dev/vulkan/libllama.so"}, "app/Frameworks"},
    {"DevelopmentVulkanBeforeCpu", {"dev/vulkan/libllama.so", "dev/cpu/libllama.so"}, "dev/vulkan"},
    {"DevelopmentCpu", {"dev/vulkan/libggml.so", "dev/cpu/libllama.so.0"}, "dev/cpu"},
    {"WindowsNamesDoNotCount", {"app/bin/resources/engine/llama.dll", "dev/cpu/llama.dll"}, ""},
    {"NoLlamaAnywhere", {"app/bin/resources/engine/libggml.so"}, ""},
};

class EngineDirTest : public testing::TestWithParam<EngineDirCase> {};

TEST_P(EngineDirTest, FirstFolderWithTheLlamaLibrary) {
  // The variable would short-circuit the search, so it must be absent for the candidate folders to
  // be tried.
  unsetenv("TRANSLATE_LLM_DIR");
  TempDir dir;
  for (const std::string& file : GetParam().files) write_file(dir.path() / file, "x");
  auto found = engine_dir_from(dir.path() / "app/bin", dir.path() / "dev");
  if (GetParam().expected.empty()) {
    // The message after an assertion is built only when it fails, so *found is read only when the
    // search wrongly succeeded, and found.error() below only when it wrongly failed.
    ASSERT_FALSE(found.ok()) << *found;
    EXPECT_EQ(found.error(), kEngineMissing);
  } else {
    ASSERT_TRUE(found.ok()) << found.error();
    EXPECT_EQ(*found, dir.path() / GetParam().expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Folders, EngineDirTest, testing::ValuesIn(kEngineDirCases),
                         [](const auto& info) { return info.param.name; });

// The variable wins even with no candidate folders at all and inside engine_dir(); once it is
// cleared, the empty search fails.
TEST(EngineDir, VariableTakenWithoutATest) {
  setenv("TRANSLATE_LLM_DIR", "/no/such/engine", 1);
  EXPECT_EQ(*engine_dir_from(std::nullopt, std::nullopt), fs::path("/no/such/engine"));
  EXPECT_EQ(*engine_dir(), fs::path("/no/such/engine"));
  unsetenv("TRANSLATE_LLM_DIR");
  EXPECT_FALSE(engine_dir_from(std::nullopt, std::nullopt).ok());
}

// Cleared again so the search runs from the test executable's folder and reaches the engine folder
// the build passes in as VELLORAN_ENGINE_DIR.
TEST(EngineDir, ThisBuildsEngineBesideTheExecutable) {
  unsetenv("TRANSLATE_LLM_DIR");
  EXPECT_EQ(*engine_dir(), fs::path(VELLORAN_ENGINE_DIR));
}

TEST(Info, FolderWithoutEngineSeesNoDevices) {
  TempDir dir;
  platform::testing::use_config_home(dir.path());
  write_file(dir.path() / "config/com.ardentic.translate/settings.json", R"({"executionProvider":"vulkan"})");
  // A folder without the llama library, so no device can be listed.
  setenv("TRANSLATE_LLM_DIR", dir.path().c_str(), 1);
  const ProviderInfo info = providers::info();
  // The settings ask for Vulkan, yet the result equals that of default settings on no devices: the
  // request falls back to Cpu, and ProviderInfo keeps no trace of it.
  EXPECT_EQ(info, decide({}, false, {}, false));
  EXPECT_EQ(info.selected, Provider::Cpu);
}

TEST(Info, RealCpuEngineOffersNoGpu) {
  TempDir dir;
  platform::testing::use_config_home(dir.path());
  // The build's own engine offers these tests no GPU device, so every flag stays off and Cpu is
  // selected.
  setenv("TRANSLATE_LLM_DIR", VELLORAN_ENGINE_DIR, 1);
  const ProviderInfo info = providers::info();
  EXPECT_FALSE(info.vulkan);
  EXPECT_FALSE(info.metal);
  EXPECT_FALSE(info.cudaInstalled);
  EXPECT_EQ(info.selected, Provider::Cpu);
}

}  // namespace
}  // namespace velloran_desktop::providers
