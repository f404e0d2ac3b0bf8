// A small program that the crash hook tests run as a child process:
//   crash_helper MODE FOLDER on|off
// starts telemetry with FOLDER as its configuration folder and then fails
// in the way MODE names, or (mode "events") records an event and exits.
// Mode "analytics-later" says on standard error whether the debug
// information was read, then crashes.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "telemetry/check.h"
#include "telemetry/crash_backtrace.h"
#include "telemetry/telemetry.h"
#include "telemetry/thread_name.h"

namespace telemetry = velloran_desktop::telemetry;

namespace {

std::string home() {
  const char* value = std::getenv("HOME");
  return value ? value : "";
}

void previous_handler(int) {
  const char text[] = "previous handler ran\n";
  write(STDERR_FILENO, text, sizeof text - 1);
  _exit(42);
}

// `address` is 0, which the compiler cannot know.
[[gnu::noinline]] void write_to(uintptr_t address) { *reinterpret_cast<volatile int*>(address) = 1; }

// Lists the process's threads for `how_long`; true when one named `name`
// turned up.
bool thread_seen(const std::string& name, std::chrono::milliseconds how_long) {
  auto deadline = std::chrono::steady_clock::now() + how_long;
  while (std::chrono::steady_clock::now() < deadline) {
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
      std::ifstream comm(task.path() / "comm");
      std::string text;
      if (std::getline(comm, text) && text == name) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// Recurses until the stack runs out; `limit` is never reached.
[[gnu::noinline]] int recurse(int depth, int limit) {
  volatile char frame[4096];
  frame[0] = static_cast<char>(depth);
  if (depth == limit) return frame[0];
  return recurse(depth + 1, limit) + frame[0];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: crash_helper MODE FOLDER on|off\n");
    return 2;
  }
  std::string mode = argv[1];
  if (mode == "chained-segv") signal(SIGSEGV, previous_handler);
  if (mode == "ignored-fpe") signal(SIGFPE, SIG_IGN);

  const bool analytics = std::strcmp(argv[3], "on") == 0;
  auto handle = telemetry::Telemetry::start(argv[2], "9.9.9", analytics);
  // A program crashes later than at its first line: by then the debug
  // information has been read. Read here before the crash, the hook's own
  // time, which an alarm bounds at 5 s, does not include the reading, which
  // a loaded machine can stretch past that.
  if (analytics && mode != "events") {
    char scratch[1024];
    telemetry::FixedText text(scratch, sizeof scratch);
    telemetry::append_backtrace(text, 0, false);
  }

  if (mode == "events") {
    handle.track("helper_event");
    handle.set_analytics(true);
    handle.close();
    return 0;
  }
  if (mode == "exception") throw std::runtime_error("cannot open " + home() + "/secret.docx \xff");
  if (mode == "long-exception") throw std::runtime_error(std::string(1999, 'a') + "\xc3\xa9");
  if (mode == "non-text-exception") throw 42;
  if (mode == "raise-segv" || mode == "chained-segv") raise(SIGSEGV);
  if (mode == "null-write") write_to(static_cast<uintptr_t>(argc > 100));
  if (mode == "check") VELLORAN_CHECK(mode.size() == 1);
  if (mode == "ignored-fpe") {
    volatile int zero = 0;
    std::printf("%d\n", argc / zero);
  }
  if (mode == "check-then-segv") {
    // The check's report is still being written when the second thread
    // faults.
    std::thread second([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      write_to(static_cast<uintptr_t>(argc > 100));
    });
    VELLORAN_CHECK(mode.empty());
  }
  if (mode == "analytics-later") {
    // Started with analytics off: the debug information is read only once
    // analytics is switched on.
    bool read_while_off = thread_seen("crash-prep", std::chrono::milliseconds(500));
    handle.set_analytics(true);
    bool read_once_on = thread_seen("crash-prep", std::chrono::milliseconds(2000));
    std::fprintf(stderr, "read while off: %s, read once on: %s\n", read_while_off ? "yes" : "no",
                 read_once_on ? "yes" : "no");
    write_to(static_cast<uintptr_t>(argc > 100));
  }
  if (mode == "thread-check" || mode == "thread-overflow" || mode == "unnamed-thread-check") {
    std::thread([&] {
      if (mode != "unnamed-thread-check") telemetry::enter_thread("worker");
      if (mode == "thread-overflow") std::printf("%d\n", recurse(0, argc > 100 ? 0 : -1));
      VELLORAN_CHECK(mode.empty());
    }).join();
  }
  std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
  return 2;
}
