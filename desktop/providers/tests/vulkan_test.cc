// The provider probe on a real Vulkan device: the engine's Vulkan build with
// Mesa's software driver (llvmpipe), which ggml lists when
// GGML_VK_VISIBLE_DEVICES=0 is set.
#include <gtest/gtest.h>

#include "desktop/models/catalogue.h"
#include "desktop/providers/providers.h"
#include "engine/engine.h"
#include "engine/session.h"
#include "desktop/providers/tests/engine_test_environment.h"
#include "platform/testing/temp_dir.h"

namespace velloran_desktop::providers {
namespace {

// Both paths come from build definitions; the engine folder is given to the provider probe through
// TRANSLATE_LLM_DIR and is also loaded directly.
const std::filesystem::path kVulkanEngine = VELLORAN_VULKAN_ENGINE_DIR;
const std::filesystem::path kModels = VELLORAN_TEST_MODELS_DIR;

class VulkanDevice : public ::testing::Test {
 protected:
  // Each test gets a fresh configuration home in a temporary folder, so settings.json written by
  // one test cannot reach another.
  void SetUp() override {
    config_ = platform::testing::use_config_home(dir_.path());
    setenv("TRANSLATE_LLM_DIR", kVulkanEngine.c_str(), 1);
  }
  platform::testing::TempDir dir_;
  std::filesystem::path config_;
};

TEST_F(VulkanDevice, InfoReportsVulkanWithItsMemory) {
  const ProviderInfo found = info();
  EXPECT_TRUE(found.vulkan);
  EXPECT_FALSE(found.metal);
  EXPECT_FALSE(found.cuda);
  EXPECT_EQ(found.selected, Provider::Vulkan);
  EXPECT_GE(found.vulkanVramMb, 1500u);

  auto engine = velloran_llm::Engine::load(kVulkanEngine);
  ASSERT_TRUE(engine.ok()) << engine.error().message();
  const auto devices = engine->gpu_devices();
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices[0].backend, "Vulkan");
  EXPECT_NE(devices[0].description.find("llvmpipe"), std::string::npos) << devices[0].description;
  // Shifting bytes right by 20 gives whole MiB, e.g. 2147483648 >> 20 = 2048, so the probe's
  // figure must match the device's memory rounded down.
  EXPECT_EQ(found.vulkanVramMb, devices[0].memory >> 20);
  // The same memory rates the models.
  EXPECT_EQ(models::tier(models::MODELS[0], found.vulkanVramMb, 16384).level, "warn");
}

TEST_F(VulkanDevice, SettingsAndTheFakeSwitch) {
  platform::testing::write_file(config_ / "settings.json", R"({"executionProvider":"cpu"})");
  EXPECT_EQ(info().selected, Provider::Cpu);
  platform::testing::write_file(config_ / "settings.json", R"({"gpu":"off"})");
  EXPECT_EQ(info().selected, Provider::Cpu);
  // Asking for Metal on a machine without it still lands on the Vulkan device.
  platform::testing::write_file(config_ / "settings.json", R"({"executionProvider":"metal"})");
  EXPECT_EQ(info().selected, Provider::Vulkan);

  // A fake VRAM figure of 0 hides the device from selection, so the choice falls back to the CPU.
  setenv("TRANSLATE_FAKE_VRAM_MB", "0", 1);
  const ProviderInfo hidden = info();
  EXPECT_FALSE(hidden.vulkan);
  EXPECT_EQ(hidden.selected, Provider::Cpu);
  EXPECT_GE(hidden.vulkanVramMb, 1500u);  // still the real figure
}

TEST_F(VulkanDevice, GeneratedModelLoadsAndRunsOnIt) {
  auto engine = velloran_llm::Engine::load(kVulkanEngine);
  ASSERT_TRUE(engine.ok()) << engine.error().message();
  auto model = engine->load_model(kModels / "successor.gguf", -1, true, "vulkan");
  ASSERT_TRUE(model.ok()) << model.error().message();
  // The model must really be placed on the Vulkan device, not quietly kept on the CPU.
  EXPECT_FALSE(model->cpu_only());
  auto session = model->session_opts({512, 1, false});
  ASSERT_TRUE(session.ok()) << session.error().message();
  auto text = session->generate("abc", {4, 0.0f, 0, 1.0f, 0}, nullptr);
  ASSERT_TRUE(text.ok()) << text.error().message();
  // A fixed expected continuation depends on the generation options giving the same text on every
  // run.
  EXPECT_EQ(*text, "defg");
}

}  // namespace
}  // namespace velloran_desktop::providers
