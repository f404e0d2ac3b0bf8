#include "telemetry/debug_information.h"

#include <mutex>
#include <system_error>
#include <thread>

#include "telemetry/crash_backtrace.h"
#include "telemetry/thread_name.h"

namespace velloran_desktop::telemetry {

namespace {

// The reading takes a few hundred milliseconds and tens of megabytes, so a
// thread of its own does it, off the program's start-up path. One backtrace
// is enough to make libbacktrace read everything.
void read_debug_information() {
  enter_thread("crash-prep");
  char scratch[1024];
  FixedText text(scratch, sizeof scratch);
  append_backtrace(text, 0, false);
}

}  // namespace

void prepare_backtraces() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (!create_backtrace_state()) return;
    try {
      std::thread(read_debug_information).detach();
    } catch (const std::system_error&) {
      // The first crash reads it instead.
    }
  });
}

}  // namespace velloran_desktop::telemetry
