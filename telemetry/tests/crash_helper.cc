// A small program that the crash hook tests run as a child process:
//   crash_helper MODE FOLDER on|off
// starts telemetry with FOLDER as its configuration folder and then fails
// in the way MODE names, or (mode "events") records an event and exits.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

#include "telemetry/check.h"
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

  auto handle = telemetry::Telemetry::start(argv[2], "9.9.9", std::strcmp(argv[3], "on") == 0);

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
