// set_settings: the provider check, saving without merging, the change test
// and overlapping calls.
#include <future>
#include <thread>

#include "desktop/main/tests/app_harness.h"
#include "desktop/settings/settings.h"

namespace velloran_desktop::testing {
namespace {

using shell::Json;

class SetSettingsTest : public AppHarness {
 protected:
  std::string set(const Json& record) { return reply("set_settings", {{"settings", record}}); }
};

TEST_F(SetSettingsTest, ProvidersThisComputerCannotRunAreRefused) {
  struct Case {
    const char* provider;
    const char* reply;
  } cases[] = {
      {"cuda", "error: CUDA is unavailable on this computer."},
      {"metal", "error: Metal is unavailable on this computer."},
      {"cpu", "null"},
  };
  for (const Case& c : cases) EXPECT_EQ(set({{"executionProvider", c.provider}}), c.reply) << c.provider;
  EXPECT_EQ(reply("get_settings"),
            R"({"gpu":null,"executionProvider":"cpu","model":null,"targetLang":null,"analytics":null,"checkUpdates":null})");
}

TEST_F(SetSettingsTest, StoresTheRecordAsSentWithoutMerging) {
  EXPECT_EQ(set({{"gpu", "off"}, {"model", "better"}, {"targetLang", "ja"}, {"analytics", false}, {"extra", 1}}),
            "null");
  EXPECT_EQ(reply("get_settings"),
            R"({"gpu":"off","executionProvider":null,"model":"better","targetLang":"ja","analytics":false,"checkUpdates":null})");
  EXPECT_EQ(set({{"checkUpdates", false}, {"model", nullptr}}), "null");
  EXPECT_EQ(reply("get_settings"),
            R"({"gpu":null,"executionProvider":null,"model":null,"targetLang":null,"analytics":null,"checkUpdates":false})");
  std::lock_guard lock(state().settings.mutex);
  EXPECT_EQ(state().settings.value.checkUpdates, false);
  EXPECT_EQ(state().settings.value.gpu, std::nullopt);
}

TEST_F(SetSettingsTest, ASaveThatFailsChangesNothing) {
  start();
  // The settings file's folder is taken by a plain file.
  write_file(root_ / "blocked", "");
  ::setenv("TRANSLATE_SETTINGS_DIR", (root_ / "blocked").c_str(), 1);
  std::string failed = set({{"model", "best"}});
  EXPECT_EQ(failed.rfind("error: ", 0), 0u) << failed;
  EXPECT_EQ(state().settings.value.model, std::nullopt);
}

// Calls taken one after the other run in that order even when the first
// waits for the provider check: the newer record is the one that stays.
TEST_F(SetSettingsTest, OverlappingCallsRunInArrivalOrder) {
  start();
  const shell::Command* command = app_->commands().find("set_settings");
  std::vector<std::promise<shell::Outcome>> replies(6);
  for (int i = 0; i < 6; ++i) {
    Json record = {{"targetLang", "lang" + std::to_string(i)}};
    if (i % 2 == 0) record["executionProvider"] = "cpu";  // the slower path
    command->body(*app_, {{"settings", record}}, [&replies, i](shell::Outcome outcome) {
      replies[i].set_value(std::move(outcome));
    });
  }
  for (auto& answer : replies) EXPECT_EQ(answer.get_future().get().json(), "null");
  EXPECT_EQ(settings::load().targetLang, "lang5");
  EXPECT_EQ(state().settings.value.targetLang, "lang5");
}

}  // namespace
}  // namespace velloran_desktop::testing
