// get_status, get_settings, languages, model_info, hardware_info,
// remove_model and the download slots.
#include "desktop/main/tests/app_harness.h"
#include "desktop/settings/settings.h"
#include "platform/testing/own_process.h"

namespace velloran_desktop::testing {
namespace {

using shell::Json;

class StatusCommandsTest : public AppHarness {};

// With nothing written under the harness root, every read command answers with defaults: idle
// status and all-null settings.
TEST_F(StatusCommandsTest, ReadsWithoutAnyFile) {
  EXPECT_EQ(reply("get_status"), R"({"state":"idle","message":null,"model":null})");
  EXPECT_EQ(reply("get_settings"),
            R"({"gpu":null,"executionProvider":null,"model":null,"targetLang":null,"analytics":null,"checkUpdates":null})");
  std::string languages = reply("languages");
  // The list is a JSON array of [code, name] pairs. The prefix checks it begins with Arabic then
  // Bengali, and the size pins it at 38 entries.
  EXPECT_EQ(languages.rfind(R"([["ar","Arabic"],["bn","Bengali"],)", 0), 0u) << languages;
  EXPECT_NE(languages.find(R"(["zh-TW","Traditional Chinese"])"), std::string::npos);
  EXPECT_EQ(Json::parse(languages).size(), 38u);
  // These commands answer "null" even when there is nothing to cancel, unload or note.
  for (const char* command : {"cancel_download", "cancel_cuda_download", "unload_engine", "settings_opened"}) {
    EXPECT_EQ(reply(command), "null") << command;
  }
}

// The machine's memory is read once per process.
TEST_F(StatusCommandsTest, ModelInfoRowsAndSelection) {
  // The early return is taken when ran_in_own_process reports true. Since memory is read once per
  // process, the fake sizes set below only count if nothing has read them earlier in this process.
  if (platform::testing::ran_in_own_process()) return;
  ::setenv("TRANSLATE_FAKE_RAM_MB", "16384", 1);
  ::setenv("TRANSLATE_FAKE_VRAM_MB", "8192", 1);
  install_good_model();
  // ordered_json keeps keys in arrival order, so dump() below compares the reply's exact field
  // order.
  auto info = nlohmann::ordered_json::parse(reply("model_info"));
  ASSERT_EQ(info["models"].size(), 3u);
  // The first row is the installed model, its tier worked out against the fake 16384 MB RAM and
  // 8192 MB VRAM.
  EXPECT_EQ(info["models"][0].dump(),
            R"({"id":"good","label":"Good","name":"Hy-MT2 1.8B","sizeMb":1081,"installed":true,"tier":{"level":"ok","note":"","gpuLayers":-1}})");
  EXPECT_EQ(info["models"][1]["installed"], false);
  EXPECT_EQ(info["selected"], "good");
  EXPECT_EQ(info["hardware"]["ramMb"], 16384);
  // hardware_info answers with the same object that model_info nests under hardware.
  EXPECT_EQ(reply("hardware_info"), info["hardware"].dump());
  std::string keys = reply("model_info");
  // Raw string checks fix the top-level key order: models, then selected, then hardware.
  EXPECT_EQ(keys.rfind(R"({"models":[{"id":"good",)", 0), 0u);
  EXPECT_NE(keys.find(R"(],"selected":"good","hardware":{"name":)"), std::string::npos) << keys;

  // The file's choice, whether installed or not; anything else is "good".
  struct Case {
    const char* model;
    const char* selected;
  } cases[] = {{"best", "best"}, {"better", "better"}, {"Best", "good"}, {"huge", "good"}};
  for (const Case& c : cases) {
    settings::Settings chosen;
    chosen.model = c.model;
    // Each round overwrites the settings file with only model set, and the next model_info reply
    // follows it.
    ASSERT_TRUE(settings::save(chosen));
    EXPECT_EQ(Json::parse(reply("model_info"))["selected"], c.selected) << c.model;
  }
}

TEST_F(StatusCommandsTest, RemoveModel) {
  install_good_model();
  fs::path good = models_dir() / "Hy-MT2-1.8B-Q4_K_M.gguf";
  write_file(models_dir() / "Hy-MT2-7B-Q4_K_M.gguf", "better");
  settings::Settings chosen;
  chosen.model = "good";
  chosen.targetLang = "de";
  ASSERT_TRUE(settings::save(chosen));
  start();

  // Ids must match exactly: "Good" and the empty id are refused, and the installed good model is
  // still a symlink afterwards.
  EXPECT_EQ(reply("remove_model", {{"id", "Good"}}), "error: unknown model");
  EXPECT_EQ(reply("remove_model", {{"id", ""}}), "error: unknown model");
  EXPECT_TRUE(fs::is_symlink(good));

  // Another model: the setting stays.
  EXPECT_EQ(reply("remove_model", {{"id", "better"}}), "null");
  EXPECT_FALSE(fs::exists(models_dir() / "Hy-MT2-7B-Q4_K_M.gguf"));
  // Removing a model that is not the chosen one leaves the model setting in memory untouched.
  EXPECT_EQ(state().settings.value.model, "good");

  // The chosen model: the setting is cleared in memory and in the file.
  EXPECT_EQ(reply("remove_model", {{"id", "good"}}), "null");
  EXPECT_FALSE(fs::is_symlink(good));
  // Removing the chosen model clears model in memory and in get_settings, while targetLang stays
  // "de".
  EXPECT_EQ(state().settings.value.model, std::nullopt);
  EXPECT_EQ(reply("get_settings"),
            R"({"gpu":null,"executionProvider":null,"model":null,"targetLang":"de","analytics":null,"checkUpdates":null})");
  // Removing a model with no file on disk still answers null.
  EXPECT_EQ(reply("remove_model", {{"id", "best"}}), "null");  // nothing there is fine

  // While a model download runs nothing is removed.
  state().model_download.cancel = std::make_shared<std::atomic<bool>>(false);
  EXPECT_EQ(reply("remove_model", {{"id", "good"}}), "error: wait for the download to finish (or cancel it) first");
  EXPECT_EQ(reply("download_model", {{"id", "better"}}), "error: a download is already in progress");
  EXPECT_EQ(reply("cancel_download"), "null");
  EXPECT_TRUE(state().model_download.cancel->load());
}

TEST_F(StatusCommandsTest, CudaIsNeverOfferedHere) {
  // download_cuda is refused before any download starts, so no cancel flag is created.
  EXPECT_EQ(reply("download_cuda"), "error: Requires a supported NVIDIA graphics card and a current driver.");
  EXPECT_EQ(state().cuda_download.cancel, nullptr);
  std::string info = reply("provider_info");
  EXPECT_EQ(info.rfind(R"({"selected":")", 0), 0u) << info;
  // provider_info reports no CUDA or Metal support, no installed CUDA and 0 MB of CUDA memory. The
  // Vulkan figure depends on the machine, so it is left unchecked.
  EXPECT_NE(info.find(R"(,"cuda":false,"metal":false,"cudaInstalled":false,"cudaVramMb":0,"vulkanVramMb":)"),
            std::string::npos)
      << info;
}

}  // namespace
}  // namespace velloran_desktop::testing
