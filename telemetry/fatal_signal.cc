#include "telemetry/fatal_signal.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "telemetry/crash_guard.h"
#include "telemetry/fixed_text.h"
#include "telemetry/report_writer.h"
#include "telemetry/signal_chain.h"

namespace velloran_desktop::telemetry {

namespace {

constexpr unsigned kHookSeconds = 5;

const char* signal_name(int sig) {
  switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
  }
  return "signal";
}

const char* signal_meaning(int sig) {
  switch (sig) {
    case SIGSEGV: return "segmentation fault";
    case SIGBUS: return "bus error";
    case SIGILL: return "illegal instruction";
    case SIGFPE: return "arithmetic error";
    case SIGABRT: return "aborted";
  }
  return "fatal signal";
}

void on_fatal_signal(int sig, siginfo_t* info, void* context) {
  int saved_errno = errno;
  if (take_crash()) {
    // The hook's time is bounded: should it hang (a lock held by the
    // crashed code, say), the alarm ends the process.
    struct sigaction alarm_action;
    bool bounded = sigaction(SIGALRM, nullptr, &alarm_action) == 0 && !(alarm_action.sa_flags & SA_SIGINFO) &&
                   alarm_action.sa_handler == SIG_DFL;
    if (bounded) alarm(kHookSeconds);
    char text[128];
    FixedText message(text, sizeof text);
    message.append("fatal signal ");
    message.append(signal_name(sig));
    message.append(" (");
    message.append(signal_meaning(sig));
    message.append(")");
    // Only a signal the kernel raised for a fault has an address; a raised
    // or sent one carries the sender's pid and uid there instead.
    if (info && info->si_code > 0 && sig != SIGABRT) {
      message.append(" at address ");
      message.append_hex(reinterpret_cast<uintptr_t>(info->si_addr));
    }
    char where[32];
    FixedText location(where, sizeof where);
    location.append("signal ");
    location.append(signal_name(sig));
    store_report(message.view(), location.view(), false);
    finish_crash();
    if (bounded) alarm(0);
  } else {
    wait_for_first_report();
  }
  chain_signal(sig, info, context);
  errno = saved_errno;
}

}  // namespace

void install_fatal_signal_hook() { install_fatal_handlers(on_fatal_signal); }

}  // namespace velloran_desktop::telemetry
