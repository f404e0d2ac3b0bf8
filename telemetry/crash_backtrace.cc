/*
 * Turns the current stack into lines of text through libbacktrace. One process-wide state is made
 * once; append_backtrace then walks the stack with on_frame, which writes each frame into the
 * caller's FixedText through a FrameSink until kMaxFrames is reached.
 */
#include "telemetry/crash_backtrace.h"

#include <backtrace.h>
#include <cxxabi.h>

#include <atomic>
#include <cstdlib>
#include <mutex>

namespace velloran_desktop::telemetry {

namespace {

// Atomic so that a signal handler can read the state without taking a lock.
std::atomic<backtrace_state*> g_state{nullptr};

struct FrameSink {
  backtrace_state* state;
  FixedText* text;
  int frames;
  bool demangle;
};

void append_function(FrameSink* sink, const char* function) {
  if (!function) {
    sink->text->append("??");
    return;
  }
  if (sink->demangle) {
    int status = 0;
    char* readable = abi::__cxa_demangle(function, nullptr, nullptr, &status);
    if (status == 0 && readable) {
      sink->text->append(readable);
      std::free(readable);
      return;
    }
  }
  // Reached when demangling is off or fails; the raw name is written as is.
  sink->text->append(function);
}

void on_backtrace_error(void*, const char*, int) {}

// A frame in a library without debug information still has its symbol.
void on_symbol(void* data, uintptr_t, const char* symbol, uintptr_t, uintptr_t) {
  *static_cast<const char**>(data) = symbol;
}

int on_frame(void* data, uintptr_t pc, const char* filename, int lineno, const char* function) {
  auto* sink = static_cast<FrameSink*>(data);
  if (pc == static_cast<uintptr_t>(-1)) return 0;  // the end marker of some unwinders
  // Without debug information libbacktrace gives no function name, so the symbol table is asked;
  // function stays null if that finds nothing either.
  if (!function) backtrace_syminfo(sink->state, pc, on_symbol, on_backtrace_error, &function);
  FixedText& text = *sink->text;
  text.append_decimal(static_cast<uint64_t>(sink->frames));
  text.append(": ");
  text.append_hex(pc);
  text.append(' ');
  append_function(sink, function);
  if (filename) {
    text.append(" at ");
    text.append(filename);
    text.append(':');
    text.append_decimal(static_cast<uint64_t>(lineno > 0 ? lineno : 0));
  }
  text.append('\n');
  // A nonzero return stops the walk, so at most kMaxFrames lines are written, each like "0:
  // 0x401a2b main at a.cc:12".
  return ++sink->frames >= kMaxFrames ? 1 : 0;
}

}  // namespace

bool create_backtrace_state() {
  static std::once_flag once;
  std::call_once(once, [] { g_state.store(backtrace_create_state(nullptr, 1, on_backtrace_error, nullptr)); });
  return g_state.load() != nullptr;
}

// Kept out of line so that its own frame exists and the +1 skips exactly that frame.
[[gnu::noinline]] void append_backtrace(FixedText& text, int skip, bool demangle) {
  backtrace_state* state = g_state.load();
  if (!state) return;
  FrameSink sink{state, &text, 0, demangle};
  backtrace_full(state, skip + 1, on_frame, on_backtrace_error, &sink);
}

}  // namespace velloran_desktop::telemetry
