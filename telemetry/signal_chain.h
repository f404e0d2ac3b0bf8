// The fatal signals the crash hook catches, and handing each on to what ran
// for it before the hook.
#pragma once

#include <signal.h>

namespace velloran_desktop::telemetry {

inline constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

// Installs `handler` (on the alternate stack, with every fatal signal
// blocked while it runs) and keeps the previous actions.
void install_fatal_handlers(void (*handler)(int, siginfo_t*, void*));

// Runs the previous action of `sig`, as if the hook had never been there;
// an ignored one counts as the default action, which ends the process.
void chain_signal(int sig, siginfo_t* info, void* context);

}  // namespace velloran_desktop::telemetry
