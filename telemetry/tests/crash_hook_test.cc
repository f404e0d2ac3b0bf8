// The crash hook in child processes of crash_helper: each way of crashing
// writes one scrubbed report, and the process still ends as it would have
// without the hook.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <regex>
#include <thread>

#include "loopback_server.h"
#include "platform/platform.h"
#include "platform/utf8.h"
#include "telemetry/crash_report.h"
#include "test_folder.h"

extern char** environ;

namespace velloran_desktop::telemetry {
namespace {

using Json = nlohmann::json;

struct Outcome {
  int status;          // as waitpid gives it
  std::string errors;  // the child's standard error
};

std::string source_dir() { return TELEMETRY_SOURCE_DIR; }

// Runs the helper with HOME set to the source folder, so that the report's
// backtrace (whose file names lie under it) and message show the scrubbing.
Outcome run_helper(const std::filesystem::path& program, const std::string& mode,
                   const std::filesystem::path& folder, bool analytics, const std::string& api_base = "") {
  TestFolder scratch;
  auto errors_file = scratch.path() / "stderr";
  std::vector<std::string> env = {"HOME=" + source_dir(), "USER=nobody-at-all", "NO_PROXY=127.0.0.1", "GGML_NO_BACKTRACE=1",
                                  "ARDENTIC_API_BASE=" + (api_base.empty() ? "http://127.0.0.1:" + std::to_string(closed_port()) : api_base)};
  std::vector<char*> envp;
  for (auto& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string program_text = program.string(), folder_text = folder.string(), on = analytics ? "on" : "off";
  std::string mode_text = mode;
  char* argv[] = {program_text.data(), mode_text.data(), folder_text.data(), on.data(), nullptr};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  EXPECT_EQ(posix_spawn(&pid, program_text.c_str(), &actions, nullptr, argv, envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  // A helper that hangs instead of ending is killed: its status then says
  // SIGKILL.
  int status = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return {status, read_text(errors_file)};
}

std::filesystem::path helper() { return platform::executable_path()->parent_path() / "telemetry_crash_helper"; }

bool ended_by(const Outcome& outcome, int sig) { return WIFSIGNALED(outcome.status) && WTERMSIG(outcome.status) == sig; }

TEST(CrashHook, EachKindOfCrashWritesOneScrubbedReport) {
  const std::string check_location_start = source_dir() + "/telemetry/tests/crash_helper.cc:";
  struct Case {
    std::string mode;
    int signal;              // how the process ends, or 0 for an exit status
    int exit_status;
    std::string usual_output;  // what the previous handler prints
    std::string message;     // a prefix
    std::string location;    // a prefix for a failed check
    std::string thread;
    bool at_address;         // the message names the faulting address
  };
  const Case cases[] = {
      {"exception", SIGABRT, 0, "terminate called after throwing an instance of 'std::runtime_error'",
       "cannot open ~/secret.docx \xef\xbf\xbd", "uncaught exception", "main", false},
      {"long-exception", SIGABRT, 0, "what():  aaa", std::string(1999, 'a'), "uncaught exception", "main", false},
      {"non-text-exception", SIGABRT, 0, "terminate called after throwing an instance of 'int'",
       "non-string panic payload", "uncaught exception", "main", false},
      // A raised signal has no faulting address.
      {"raise-segv", SIGSEGV, 0, "", "fatal signal SIGSEGV (segmentation fault)", "signal SIGSEGV", "main", false},
      {"null-write", SIGSEGV, 0, "", "fatal signal SIGSEGV (segmentation fault) at address 0x", "signal SIGSEGV",
       "main", true},
      {"chained-segv", 0, 42, "previous handler ran", "fatal signal SIGSEGV", "signal SIGSEGV", "main", false},
      // Ignored before the hook came: the fault still ends the process.
      {"ignored-fpe", SIGFPE, 0, "", "fatal signal SIGFPE (arithmetic error) at address 0x", "signal SIGFPE", "main",
       true},
      {"check", SIGABRT, 0, "check failed: mode.size() == 1", "check failed: mode.size() == 1",
       check_location_start, "main", false},
      {"thread-check", SIGABRT, 0, "check failed: mode.empty()", "check failed: mode.empty()", check_location_start,
       "worker", false},
      {"unnamed-thread-check", SIGABRT, 0, "check failed", "check failed: mode.empty()", check_location_start,
       "unnamed", false},
      {"thread-overflow", SIGSEGV, 0, "", "fatal signal SIGSEGV", "signal SIGSEGV", "worker", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    TestFolder folder;
    Outcome outcome = run_helper(helper(), c.mode, folder.path(), true);
    if (c.signal) {
      EXPECT_TRUE(ended_by(outcome, c.signal)) << "status " << outcome.status;
    } else {
      EXPECT_TRUE(WIFEXITED(outcome.status) && WEXITSTATUS(outcome.status) == c.exit_status);
    }
    EXPECT_NE(outcome.errors.find(c.usual_output), std::string::npos) << outcome.errors;

    std::string text = read_text(folder.path() / "crash-pending.json");
    Json stored = Json::parse(text, nullptr, false);
    ASSERT_TRUE(stored.is_object()) << text;
    std::vector<std::string> keys;
    for (auto it = text.find("\":"); it != std::string::npos; it = text.find("\":", it + 1)) {
      keys.push_back(text.substr(text.rfind('"', it - 1) + 1, it - text.rfind('"', it - 1) - 1));
      if (keys.size() == 4) break;
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"message", "location", "thread", "backtrace"})) << text;
    auto report = parse_crash_report(text);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->message.rfind(c.message, 0), 0u) << report->message;
    EXPECT_EQ(report->message.find(" at address ") != std::string::npos, c.at_address) << report->message;
    EXPECT_LE(report->message.size(), kMaxMessageBytes);
    EXPECT_TRUE(platform::is_valid_utf8(report->message));
    if (c.mode == "long-exception") {
      EXPECT_EQ(report->message.size(), 1999u) << "cut before the two-byte character";
    }
    EXPECT_EQ(report->location.rfind(c.location, 0), 0u) << report->location;
    EXPECT_EQ(report->thread, c.thread);
    if (c.location == check_location_start) {
      EXPECT_TRUE(std::regex_match(report->location.substr(c.location.size()), std::regex("[0-9]+:[0-9]+")));
    }
    // Frames of the helper are named by file and line, under "~" because
    // HOME is the source folder.
    EXPECT_NE(report->backtrace.find("~/telemetry/tests/crash_helper.cc:"), std::string::npos) << report->backtrace;
    EXPECT_EQ(report->backtrace.find(source_dir()), std::string::npos);
    EXPECT_LE(report->backtrace.size(), kMaxBacktraceBytes);
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
      auto name = entry.path().filename();
      EXPECT_TRUE(name == "crash-pending.json" || name == "telemetry-id") << name << " left behind";
    }
  }
}

// The second thread's fault waits for the first crash's report instead of
// ending the process before it is written.
TEST(CrashHook, CrashOnASecondThreadWhileTheFirstReportIsWritten) {
  TestFolder folder;
  Outcome outcome = run_helper(helper(), "check-then-segv", folder.path(), true);
  EXPECT_TRUE(ended_by(outcome, SIGABRT) || ended_by(outcome, SIGSEGV)) << "status " << outcome.status;
  auto report = parse_crash_report(read_text(folder.path() / "crash-pending.json"));
  ASSERT_TRUE(report) << "no complete report";
  EXPECT_EQ(report->message, "check failed: mode.empty()");
  EXPECT_NE(report->backtrace.find("crash_helper.cc:"), std::string::npos) << report->backtrace;
}

// Started with analytics off, the hook does not read the debug information
// (tens of megabytes) until analytics is switched on; a crash after that
// has a named backtrace.
TEST(CrashHook, DebugInformationIsReadOnlyOnceAnalyticsIsOn) {
  TestFolder folder;
  Outcome outcome = run_helper(helper(), "analytics-later", folder.path(), false);
  EXPECT_TRUE(ended_by(outcome, SIGSEGV)) << "status " << outcome.status;
  EXPECT_NE(outcome.errors.find("read while off: no, read once on: yes"), std::string::npos) << outcome.errors;
  auto report = parse_crash_report(read_text(folder.path() / "crash-pending.json"));
  ASSERT_TRUE(report);
  EXPECT_NE(report->backtrace.find("crash_helper.cc:"), std::string::npos) << report->backtrace;
}

TEST(CrashHook, SecondCrashLeavesThePendingReportUnchanged) {
  TestFolder folder;
  run_helper(helper(), "exception", folder.path(), true);
  std::string first = read_text(folder.path() / "crash-pending.json");
  ASSERT_FALSE(first.empty());
  Outcome second = run_helper(helper(), "raise-segv", folder.path(), true);
  EXPECT_TRUE(ended_by(second, SIGSEGV));
  EXPECT_EQ(read_text(folder.path() / "crash-pending.json"), first);
}

TEST(CrashHook, AnalyticsOffWritesNothingAndTheProcessStillEndsAsUsual) {
  for (std::string mode : {"exception", "raise-segv", "check"}) {
    SCOPED_TRACE(mode);
    TestFolder folder;
    Outcome outcome = run_helper(helper(), mode, folder.path(), false);
    EXPECT_TRUE(ended_by(outcome, mode == "raise-segv" ? SIGSEGV : SIGABRT));
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "crash-pending.json"));
  }
}

// The opt-out marker beside the executable or in the configuration folder
// turns analytics off for the whole run, whatever the settings say.
TEST(CrashHook, OptOutMarkerInEitherPlace) {
  for (bool beside_program : {true, false}) {
    SCOPED_TRACE(beside_program ? "beside the program" : "in the configuration folder");
    TestFolder program_folder, folder;
    auto program = program_folder.path() / "crash_helper";
    std::filesystem::copy_file(helper(), program);
    write_text((beside_program ? program_folder.path() : folder.path()) / "no_analytics.txt", "");

    Outcome crashed = run_helper(program, "exception", folder.path(), true);
    EXPECT_TRUE(ended_by(crashed, SIGABRT));
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "crash-pending.json"));

    // "events" records an event and then switches analytics on again.
    LoopbackServer server;
    Outcome ran = run_helper(program, "events", folder.path(), true, server.base());
    EXPECT_TRUE(WIFEXITED(ran.status) && WEXITSTATUS(ran.status) == 0) << ran.errors;
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(std::filesystem::exists(folder.path() / "telemetry-id"));
  }
}

TEST(CrashHook, HelperSendsEventsWithoutAMarker) {
  TestFolder program_folder, folder;
  auto program = program_folder.path() / "crash_helper";
  std::filesystem::copy_file(helper(), program);
  LoopbackServer server;
  Outcome ran = run_helper(program, "events", folder.path(), true, server.base());
  EXPECT_TRUE(WIFEXITED(ran.status) && WEXITSTATUS(ran.status) == 0) << ran.errors;
  auto requests = server.wait_for(1, std::chrono::seconds(2));
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_NE(requests[0].body.find("\"helper_event\""), std::string::npos);
}

}  // namespace
}  // namespace velloran_desktop::telemetry
