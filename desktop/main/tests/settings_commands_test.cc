// set_settings: the provider check, saving without merging, the change test,
// overlapping calls, and answers while other tasks stall.
#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "desktop/main/tests/app_harness.h"
#include "desktop/main/tests/loopback_server.h"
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

// A download and update checks that wait on a server that never answers,
// as many as the async pool has threads, hold none of them from the
// asynchronous commands: set_settings still answers at once.
TEST_F(SetSettingsTest, AnswersWhileDownloadsAndUpdateChecksStall) {
  using namespace std::chrono_literals;
  auto server = std::make_unique<StalledServer>();
  ::setenv("TRANSLATE_MODELS_BASE", (server->base() + "/models").c_str(), 1);
  ::setenv("ARDENTIC_API_BASE", server->base().c_str(), 1);
  const unsigned pool_threads = std::max(2u, std::thread::hardware_concurrency());
  EXPECT_EQ(reply("download_model", {{"id", "good"}}), "null");
  std::vector<std::future<shell::Outcome>> checks;
  for (unsigned i = 0; i < pool_threads; ++i) checks.push_back(call_later("check_updates"));
  ASSERT_TRUE(server->wait_for_connections(pool_threads, 10s));

  // No provider in the record: the provider check loads the engine, which
  // may take a second of its own on a busy machine.
  auto answered = call_later("set_settings", {{"settings", {{"targetLang", "de"}}}});
  ASSERT_EQ(answered.wait_for(1s), std::future_status::ready) << "set_settings waits behind the stalled tasks";
  EXPECT_EQ(answered.get().json(), "null");
  EXPECT_EQ(settings::load().targetLang, "de");
  for (auto& check : checks) EXPECT_EQ(check.wait_for(0s), std::future_status::timeout) << "a check ended early";

  // The server goes, and with it every stalled task.
  server.reset();
  for (auto& check : checks) {
    ASSERT_EQ(check.wait_for(10s), std::future_status::ready);
    EXPECT_FALSE(check.get().ok());
  }
  EXPECT_TRUE(sink_->wait_until([](const std::vector<RecordedEvent>& events) {
    return !events.empty() && events.back().name == "model:error";
  }, 10s));
}

}  // namespace
}  // namespace velloran_desktop::testing
