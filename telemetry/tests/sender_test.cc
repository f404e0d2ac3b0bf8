// The handle and its sender thread against a real HTTP server on loopback.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

#include "loopback_server.h"
#include "telemetry/event_json.h"
#include "telemetry/process_state.h"
#include "telemetry/sender.h"
#include "telemetry/telemetry.h"
#include "test_folder.h"

namespace velloran_desktop::telemetry {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;

// Short intervals so that nothing waits for the real 30 seconds; batches go
// out at 20 events unless a test shortens flush_after.
Intervals quick() { return Intervals{50ms, 60s, 3s, 0ms}; }

void use_api_base(const std::string& base) {
  setenv("ARDENTIC_API_BASE", base.c_str(), 1);
  setenv("NO_PROXY", "127.0.0.1", 1);
}

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 5s) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

std::vector<std::string> event_names(const Request& request) {
  std::vector<std::string> names;
  Json body = Json::parse(request.body);
  for (const Json& event : body["events"]) names.push_back(event["e"]);
  return names;
}

std::vector<std::string> queue_file_names(const std::filesystem::path& file) {
  std::vector<std::string> names;
  for (const Event& event : parse_queue_file(read_text(file))) names.push_back(event.e);
  return names;
}

TEST(Sender, PostsBatchesWithExactBodies) {
  LoopbackServer server;
  use_api_base(server.base());
  TestFolder folder;
  auto handle = Telemetry::start(folder.path(), "1.2.3", std::nullopt, quick());
  handle.track("app_open");
  handle.track_dur(250.5);
  handle.close();

  auto requests = server.wait_for(1, 5s);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/api/telemetry");
  EXPECT_EQ(requests[0].content_type, "application/json");
  Json events = Json::parse(requests[0].body)["events"];
  ASSERT_EQ(events.size(), 3u);
  std::string session = handle.session();
  EXPECT_TRUE(std::all_of(session.begin(), session.end(), [](char c) { return std::isxdigit(c) && !std::isupper(c); }));
  EXPECT_EQ(session.size(), 16u);
  std::string expected =
      R"({"app":"translate","events":[{"e":"app_open","s":")" + session + R"(","t":)" + events[0]["t"].dump() +
      R"(},{"d":250.5,"e":"translate_run","s":")" + session + R"(","t":)" + events[1]["t"].dump() +
      R"(},{"d":)" + events[2]["d"].dump() + R"(,"e":"app_close","s":")" + session + R"(","t":)" +
      events[2]["t"].dump() + R"(}],"installId":")" + read_text(folder.path() / "telemetry-id") +
      R"(","os":"linux","version":"1.2.3"})";
  EXPECT_EQ(requests[0].body, expected);
  EXPECT_TRUE(events[2]["d"].is_number_float());
  EXPECT_TRUE(eventually([&] { return !std::filesystem::exists(folder.path() / "telemetry-queue.jsonl"); }))
      << "a batch the server took leaves no queue file";
}

TEST(Sender, FlushRule) {
  struct Case {
    std::size_t queued;
    std::chrono::milliseconds since_last;
    bool flush;
  };
  const Case cases[] = {
      {0, 0s, false},  {0, 60s, false},    {1, 29999ms, false}, {1, 30s, true},
      {19, 29s, false}, {19, 31s, true},   {20, 0s, true},      {500, 0s, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(should_flush(c.queued, c.since_last, 30s), c.flush) << c.queued << " after " << c.since_last.count();
  }
}

TEST(Sender, TwentiethEventFlushesAtOnce) {
  LoopbackServer server;
  use_api_base(server.base());
  TestFolder folder;
  auto handle = Telemetry::start(folder.path(), "1", true, quick());
  for (int i = 0; i < 19; ++i) handle.track("e" + std::to_string(i));
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(server.requests().empty()) << "19 events wait for the interval";
  handle.track("e19");
  auto requests = server.wait_for(1, 2s);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(event_names(requests[0]).size(), 20u);
}

TEST(Sender, SmallBatchGoesAfterTheInterval) {
  LoopbackServer server;
  use_api_base(server.base());
  TestFolder folder;
  Intervals intervals = quick();
  intervals.flush_after = 400ms;
  auto started = std::chrono::steady_clock::now();
  auto handle = Telemetry::start(folder.path(), "1", true, intervals);
  for (int i = 0; i < 19; ++i) handle.track("e" + std::to_string(i));
  auto requests = server.wait_for(1, 3s);
  auto waited = std::chrono::steady_clock::now() - started;
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(event_names(requests[0]).size(), 19u);
  EXPECT_GE(waited, 400ms);
}

TEST(Sender, ServerErrorsKeepAndCapTheQueueUntilTheNextStart) {
  LoopbackServer server(500);
  use_api_base(server.base());
  TestFolder folder;
  auto queue_file = folder.path() / "telemetry-queue.jsonl";
  {
    // The last handle goes without close(), so the thread works through
    // every event itself (close() would take the queue file over from a
    // batch still waiting for its answer).
    auto handle = Telemetry::start(folder.path(), "1", true, quick());
    for (int i = 0; i < 510; ++i) handle.track("e" + std::to_string(i));
  }
  // Kept: the newest 500 after every failed batch, then "app_close", cut
  // again to 500 when the last batch failed too.
  std::vector<std::string> expected;
  for (int i = 11; i < 510; ++i) expected.push_back("e" + std::to_string(i));
  expected.push_back("app_close");
  ASSERT_TRUE(eventually([&] { return queue_file_names(queue_file) == expected; }, 10s))
      << queue_file_names(queue_file).size() << " events in the queue file after " << server.requests().size() << " batches";
  std::size_t failed = server.requests().size();
  EXPECT_GT(failed, 400u);
  for (const Request& request : server.requests()) EXPECT_LE(event_names(request).size(), 501u);

  // Read back, they make a full batch at once; the file goes once the
  // server has taken it.
  server.set_status(200);
  auto handle = Telemetry::start(folder.path(), "1", true, quick());
  auto requests = server.wait_for(failed + 1, 5s);
  ASSERT_EQ(requests.size(), failed + 1);
  EXPECT_EQ(event_names(requests.back()), expected);
  EXPECT_TRUE(eventually([&] { return !std::filesystem::exists(queue_file); }));
  handle.close();
  requests = server.wait_for(failed + 2, 5s);
  ASSERT_EQ(requests.size(), failed + 2);
  EXPECT_EQ(event_names(requests.back()), (std::vector<std::string>{"app_close"}));
}

TEST(Sender, NonFiniteDurationIsSentAndQueuedAsNull) {
  LoopbackServer server(500);
  use_api_base(server.base());
  TestFolder folder;
  auto handle = Telemetry::start(folder.path(), "1", true, quick());
  handle.track_dur(std::numeric_limits<double>::infinity());
  handle.close();
  auto requests = server.wait_for(1, 5s);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(Json::parse(requests[0].body)["events"][0]["d"].is_null());
  auto queue_file = folder.path() / "telemetry-queue.jsonl";
  ASSERT_TRUE(eventually([&] { return queue_file_names(queue_file).size() == 2; }));
  EXPECT_EQ(read_text(queue_file).substr(0, 30), R"({"e":"translate_run","d":null,)");
}

// A server that accepts connections but never answers: the kernel takes
// the connection, nothing reads the request or replies.
class SilentServer {
 public:
  SilentServer() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(fd_, 4);
    socklen_t length = sizeof address;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~SilentServer() { close(fd_); }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // Accepts one connection and reads until the client hangs up.
  void wait_for_hang_up() {
    int client = accept(fd_, nullptr, nullptr);
    char buffer[4096];
    while (read(client, buffer, sizeof buffer) > 0) {
    }
    close(client);
  }

 private:
  int fd_;
  int port_ = 0;
};

TEST(Sender, ServerThatNeverAnswersIsGivenUpAfterTenSeconds) {
  SilentServer server;
  use_api_base(server.base());
  TestFolder folder;
  Intervals intervals = quick();
  intervals.request_timeout = Intervals{}.request_timeout;
  auto handle = Telemetry::start(folder.path(), "1", true, intervals);
  handle.track("pending");
  auto closed = std::chrono::steady_clock::now();
  handle.close();
  auto queue_file = folder.path() / "telemetry-queue.jsonl";
  // Quitting during a slow last batch loses nothing: the queue is on disk
  // before the request goes out.
  EXPECT_TRUE(eventually([&] { return queue_file_names(queue_file).size() == 2; }, 1s));
  server.wait_for_hang_up();
  auto waited = std::chrono::steady_clock::now() - closed;
  EXPECT_GE(waited, 9500ms);
  EXPECT_LT(waited, 13s);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(queue_file_names(queue_file), (std::vector<std::string>{"pending", "app_close"}));
}

std::string crash_file_text() {
  return R"({"message":"boom","location":"a.cc:1:2","thread":"worker","backtrace":"0: 0x1 f"})";
}

// The program quits as main() ends it: close() gives the thread its 400 ms,
// then _Exit ends the process. The two events left by the last run and 18
// recorded ones make a full batch; with a server that never answers, that
// batch (or the crash report before it) is still waiting when the process
// ends. Every event stays on disk anyway, in the order recorded, with what
// was recorded meanwhile and "app_close"; the analytics switch is followed
// as the thread would. With a server that answers, everything went out once
// and nothing is left. Without the full batch, the batch that waits is the
// one an opt-out posts.
TEST(Sender, QuittingDuringABatchKeepsEveryEventOnDisk) {
  std::vector<std::string> full_batch = {"last_run_0", "last_run_1"};
  for (int i = 0; i < 18; ++i) full_batch.push_back("e" + std::to_string(i));
  auto with_batch = [&](std::vector<std::string> later) {
    std::vector<std::string> names = full_batch;
    names.insert(names.end(), later.begin(), later.end());
    return names;
  };
  auto record_two = [](const Telemetry& handle) {
    handle.track("late");
    handle.track_dur(12.5);
  };
  auto switch_off = [](const Telemetry& handle) { handle.set_analytics(false); };
  // Where "crash-pending.json" comes from: left by the last run, so the
  // upload at start waits for the server; or one whose upload at start got
  // no answer, so that it is still there while the run goes on.
  enum class Report { kNone, kAtStart, kKeptFromStart };
  struct Case {
    const char* name;
    bool server_answers;
    Report report;
    bool full_batch_first;  // the 18 events are recorded before while_waiting
    std::function<void(const Telemetry&)> while_waiting;
    std::vector<std::string> kept;    // in the queue file
    std::vector<std::string> posted;  // batches the server took, in order
    bool crash_left = false;          // "crash-pending.json" still there
    std::chrono::milliseconds first_answer_after = 0ms;
  };
  const Case cases[] = {
      {"server never answers", false, Report::kNone, true, record_two,
       with_batch({"late", "translate_run", "app_close"}), {}},
      {"crash report waits", false, Report::kAtStart, true, record_two,
       with_batch({"late", "translate_run", "app_close"}), {}, true},
      {"crash report waits, then switched off", false, Report::kAtStart, true, switch_off, {}, {}, false},
      {"switched off and on again",
       false,
       Report::kNone,
       true,
       [](const Telemetry& handle) {
         handle.set_analytics(false);
         handle.track("while_off");
         handle.set_analytics(true);
         handle.track("back_on");
       },
       {"analytics_on", "back_on", "app_close"},
       {}},
      {"switched off", false, Report::kNone, true, switch_off, {}, {}},
      {"switched off, its own batch waits",
       false,
       Report::kKeptFromStart,
       false,
       [](const Telemetry& handle) {
         handle.set_analytics(false);
         std::this_thread::sleep_for(300ms);  // the batch with "analytics_off" is on its way
       },
       {},
       {},
       false},
      {"server answers", true, Report::kNone, true, record_two, {}, with_batch({"late", "translate_run", "app_close"})},
      {"server answers, the first time slowly",
       true,
       Report::kNone,
       true,
       record_two,
       {},
       with_batch({"late", "translate_run", "app_close"}),
       false,
       700ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<LoopbackServer> answering;
    std::optional<SilentServer> silent;
    use_api_base(c.server_answers ? answering.emplace().base() : silent.emplace().base());
    if (answering) answering->delay_first_answer(c.first_answer_after);
    TestFolder folder;
    auto queue_file = folder.path() / "telemetry-queue.jsonl";
    auto crash_file = folder.path() / "crash-pending.json";
    write_text(queue_file, "{\"e\":\"last_run_0\"}\n{\"e\":\"last_run_1\"}\n");
    if (c.report == Report::kAtStart) write_text(crash_file, crash_file_text());

    EXPECT_EXIT(
        {
          auto handle = Telemetry::start(folder.path(), "1", true);
          if (c.full_batch_first) {
            for (int i = 0; i < 18; ++i) handle.track("e" + std::to_string(i));
          }
          if (c.server_answers) {
            // The full batch went out: its answer takes the queue file away,
            // and only then do the later events make a batch of their own.
            if (!eventually([&] { return !std::filesystem::exists(queue_file); }, 10s)) std::_Exit(3);
          } else {
            // Nothing answers; this only lets the batch get on its way, or the
            // start end. Either way close() finds the same events to keep.
            std::this_thread::sleep_for(300ms);
          }
          if (c.report == Report::kKeptFromStart) write_text(crash_file, crash_file_text());
          c.while_waiting(handle);
          handle.close();
          std::fflush(nullptr);
          std::_Exit(0);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_EQ(queue_file_names(queue_file), c.kept);
    EXPECT_EQ(std::filesystem::exists(crash_file), c.crash_left);
    if (!c.kept.empty()) {
      Event close = parse_queue_file(read_text(queue_file)).back();
      EXPECT_TRUE(close.d && close.s && close.t) << "\"app_close\" carries its duration, session and time";
    } else {
      EXPECT_FALSE(std::filesystem::exists(queue_file));
    }
    if (answering) {
      std::vector<std::string> posted;
      for (const Request& request : answering->requests()) {
        auto names = event_names(request);
        posted.insert(posted.end(), names.begin(), names.end());
      }
      EXPECT_EQ(posted, c.posted);
    }
  }
}

// Until a batch with them is taken, the events left by the last run are on
// disk, in the queue file's form, so that a kill before the first batch
// (here 2 s after start, the batch being 30 s or 20 events away) loses none.
// With analytics off at start, the file goes.
TEST(Sender, EventsOfTheLastRunStayOnDiskUntilABatchTakesThem) {
  const std::string last_run = "{\"t\":7,\"e\":\"last_run_0\",\"s\":\"ab\"}\nnot json\n{\"e\":\"last_run_1\",\"d\":1.5}\n";
  struct Case {
    bool analytics;
    std::optional<std::string> left;  // the queue file after the kill; none: no file
  };
  const Case cases[] = {
      {true, "{\"e\":\"last_run_0\",\"s\":\"ab\",\"t\":7}\n{\"e\":\"last_run_1\",\"d\":1.5}\n"},
      {false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.analytics ? "analytics on" : "analytics off");
    LoopbackServer server;
    use_api_base(server.base());
    TestFolder folder;
    auto queue_file = folder.path() / "telemetry-queue.jsonl";
    write_text(queue_file, last_run);
    EXPECT_EXIT(
        {
          auto handle = Telemetry::start(folder.path(), "1", c.analytics);
          std::this_thread::sleep_for(2s);
          kill(getpid(), SIGKILL);
        },
        testing::KilledBySignal(SIGKILL), "");
    EXPECT_TRUE(server.requests().empty()) << "killed before any batch";
    if (c.left) {
      EXPECT_EQ(read_text(queue_file), *c.left);
    } else {
      EXPECT_FALSE(std::filesystem::exists(queue_file));
    }
  }
}

TEST(Sender, ClosedPortCountsAsNoAnswer) {
  use_api_base("http://127.0.0.1:" + std::to_string(closed_port()));
  TestFolder folder;
  write_text(folder.path() / "crash-pending.json", crash_file_text());
  auto handle = Telemetry::start(folder.path(), "1", true, quick());
  handle.track("offline");
  handle.close();
  auto queue_file = folder.path() / "telemetry-queue.jsonl";
  EXPECT_TRUE(eventually([&] { return queue_file_names(queue_file).size() == 2; }));
  EXPECT_EQ(read_text(folder.path() / "crash-pending.json"), crash_file_text()) << "kept for a later start";
}

TEST(Sender, PendingCrashReportIsUploadedOnceAtStart) {
  struct Case {
    std::string file;
    int status;
    bool posted;
  };
  const Case cases[] = {
      {crash_file_text(), 200, true},
      {crash_file_text(), 500, true},  // any answer counts as delivered
      {R"({"message":"no other keys"})", 200, false},
  };
  for (const Case& c : cases) {
    LoopbackServer server(c.status);
    use_api_base(server.base());
    TestFolder folder;
    auto crash_file = folder.path() / "crash-pending.json";
    write_text(crash_file, c.file);
    auto handle = Telemetry::start(folder.path(), "2.0", true, quick());
    EXPECT_TRUE(eventually([&] { return !std::filesystem::exists(crash_file); }));
    handle.close();
    auto requests = server.wait_for(c.posted ? 2 : 1, 5s);
    ASSERT_EQ(requests.size(), c.posted ? 2u : 1u);
    if (c.posted) {
      EXPECT_EQ(requests[0].path, "/api/crash");
      EXPECT_EQ(requests[0].body,
                R"({"app":"translate","backtrace":"0: 0x1 f","installId":")" +
                    read_text(folder.path() / "telemetry-id") +
                    R"(","location":"a.cc:1:2","message":"boom","os":"linux","thread":"worker","version":"2.0"})");
    }
    EXPECT_EQ(requests.back().path, "/api/telemetry");
  }
}

TEST(Sender, AnalyticsOffFromTheStartSendsAndKeepsNothing) {
  LoopbackServer server;
  use_api_base(server.base());
  TestFolder folder;
  write_text(folder.path() / "telemetry-queue.jsonl", "{\"e\":\"old\"}\n");
  write_text(folder.path() / "crash-pending.json", crash_file_text());
  Intervals intervals = quick();
  intervals.close_wait = 300ms;
  auto handle = Telemetry::start(folder.path(), "1", false, intervals);
  for (int i = 0; i < 25; ++i) handle.track("dropped");
  handle.close();
  EXPECT_TRUE(eventually([&] {
    return read_text(folder.path() / "telemetry-id").size() == 32 &&
           !std::filesystem::exists(folder.path() / "telemetry-queue.jsonl");
  }));
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(server.requests().empty());
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "telemetry-queue.jsonl"));
  EXPECT_EQ(read_text(folder.path() / "crash-pending.json"), crash_file_text()) << "ignored, not uploaded";
}

TEST(Sender, SwitchingAnalyticsOffAndOn) {
  LoopbackServer server;
  use_api_base(server.base());
  TestFolder folder;
  auto handle = Telemetry::start(folder.path(), "1", true, quick());
  for (int i = 0; i < 20; ++i) handle.track("on");
  ASSERT_EQ(server.wait_for(1, 5s).size(), 1u);

  write_text(folder.path() / "telemetry-queue.jsonl", "{\"e\":\"x\"}\n");
  write_text(folder.path() / "crash-pending.json", crash_file_text());
  handle.track("before_off");
  handle.set_analytics(false);
  EXPECT_FALSE(g_enabled.load()) << "the crash hook sees the switch before the thread does";
  auto requests = server.wait_for(2, 5s);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(event_names(requests[1]), (std::vector<std::string>{"before_off", "analytics_off"}));
  EXPECT_TRUE(eventually([&] {
    return !std::filesystem::exists(folder.path() / "telemetry-queue.jsonl") &&
           !std::filesystem::exists(folder.path() / "crash-pending.json");
  }));

  handle.track("while_off");
  handle.set_analytics(false);
  handle.set_analytics(true);
  EXPECT_TRUE(g_enabled.load());
  handle.set_analytics(true);
  handle.track("back_on");
  handle.close();
  requests = server.wait_for(3, 5s);
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(event_names(requests[2]), (std::vector<std::string>{"analytics_on", "back_on", "app_close"}));
}

TEST(Sender, WithoutAConfigurationFolderWritesNoFiles) {
  LoopbackServer server(500);
  use_api_base(server.base());
  TestFolder folder;
  auto previous = std::filesystem::current_path();
  std::filesystem::current_path(folder.path());
  auto handle = Telemetry::start({}, "1", true, quick());
  handle.track("no_folder");
  handle.close();
  auto requests = server.wait_for(1, 5s);
  std::this_thread::sleep_for(100ms);
  std::filesystem::current_path(previous);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(event_names(requests[0]), (std::vector<std::string>{"no_folder", "app_close"}));
  EXPECT_EQ(Json::parse(requests[0].body)["installId"].get<std::string>().size(), 32u);
  EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

TEST(Sender, RecordingAfterTheThreadEndedIsHarmless) {
  LoopbackServer server;
  use_api_base(server.base());
  TestFolder folder;
  auto handle = Telemetry::start(folder.path(), "1", true, quick());
  auto copy = handle;
  handle.close();
  ASSERT_EQ(server.wait_for(1, 5s).size(), 1u);
  std::this_thread::sleep_for(100ms);
  copy.track("late");
  copy.track_dur(1);
  copy.set_analytics(false);
  copy.close();
  Telemetry().track("never started");
  EXPECT_EQ(copy.event("x", 2.0).s, handle.session());
}

TEST(Sender, DroppingEveryHandleEndsTheThread) {
  LoopbackServer server;
  use_api_base(server.base());
  TestFolder folder;
  {
    auto handle = Telemetry::start(folder.path(), "1", true, quick());
    handle.track("dropped_handle");
  }
  auto requests = server.wait_for(1, 5s);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(event_names(requests[0]), (std::vector<std::string>{"dropped_handle", "app_close"}));
}

TEST(Sender, SecondStartKeepsTheFirstFolderForTheCrashHook) {
  if (telemetry_folder()) GTEST_SKIP() << "an earlier test of this process started telemetry";
  TestFolder first, second;
  use_api_base("http://127.0.0.1:" + std::to_string(closed_port()));
  Telemetry::start(first.path(), "1", false, quick());
  Telemetry::start(second.path(), "1", false, quick());
  EXPECT_EQ(telemetry_folder(), first.path());
}

}  // namespace
}  // namespace velloran_desktop::telemetry
