// A crash on the worker thread is reported like one on any other thread,
// a stack overflow included.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include "desktop/worker/handle.h"
#include "platform/testing/temp_dir.h"
#include "telemetry/crash_report.h"
#include "telemetry/telemetry.h"

namespace velloran_desktop::worker {
namespace {

// Recurses until the stack runs out; `limit` is never reached.
[[gnu::noinline]] int recurse(int depth, int limit) {
  volatile char frame[4096];
  frame[0] = static_cast<char>(depth);
  if (depth == limit) return frame[0];
  return recurse(depth + 1, limit) + frame[0];
}

// Its first event ("engine:status" loading, on the worker thread) overflows
// the stack.
class OverflowingSink : public EventSink {
 public:
  void emit(std::string_view, const nlohmann::ordered_json&) override { depth_ = recurse(0, -1); }

 private:
  volatile int depth_ = 0;
};

// Runs in a child process: the crash hook installed as the program does,
// then a quick text for a real worker.
[[noreturn]] void overflow_the_worker_thread(const std::filesystem::path& folder) {
  setenv("ARDENTIC_API_BASE", "http://127.0.0.1:1", 1);
  auto telemetry = telemetry::Telemetry::start(folder, "1", true);
  Handle handle(Context{std::make_shared<OverflowingSink>(), {}});
  (void)handle.send(QuickCmd{1, "Hello.", "es"});
  std::this_thread::sleep_for(std::chrono::seconds(20));
  std::_Exit(0);
}

TEST(WorkerCrash, StackOverflowOnTheWorkerThreadIsReported) {
  platform::testing::TempDir folder;
  EXPECT_EXIT(overflow_the_worker_thread(folder.path()), testing::KilledBySignal(SIGSEGV), "");
  auto report = telemetry::parse_crash_report(platform::testing::read_file(folder.path() / "crash-pending.json"));
  ASSERT_TRUE(report) << "no crash report";
  EXPECT_EQ(report->message.rfind("fatal signal SIGSEGV", 0), 0u) << report->message;
  EXPECT_EQ(report->location, "signal SIGSEGV");
  EXPECT_EQ(report->thread, "worker");
}

}  // namespace
}  // namespace velloran_desktop::worker
