#include "telemetry/signal_chain.h"

#include <cstddef>
#include <iterator>

namespace velloran_desktop::telemetry {

namespace {

struct sigaction g_previous[std::size(kFatalSignals)];

}  // namespace

void install_fatal_handlers(void (*handler)(int, siginfo_t*, void*)) {
  struct sigaction action = {};
  action.sa_sigaction = handler;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (int sig : kFatalSignals) sigaddset(&action.sa_mask, sig);
  for (std::size_t i = 0; i < std::size(kFatalSignals); ++i) sigaction(kFatalSignals[i], &action, &g_previous[i]);
}

void chain_signal(int sig, siginfo_t* info, void* context) {
  std::size_t i = 0;
  while (kFatalSignals[i] != sig) ++i;
  const struct sigaction& previous = g_previous[i];
  if (previous.sa_flags & SA_SIGINFO) {
    previous.sa_sigaction(sig, info, context);
  } else if (previous.sa_handler == SIG_DFL || previous.sa_handler == SIG_IGN) {
    // The signal is blocked while this handler runs: the raised one is
    // delivered, with the default action, as soon as the handler returns.
    // A fault that the hardware raised comes back the same way. An ignored
    // fatal signal ends the process too: ignoring a fault would run the
    // faulting instruction again, for ever, as the kernel knows and kills a
    // process that faults with the signal ignored.
    struct sigaction default_action = {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    sigaction(sig, &default_action, nullptr);
    raise(sig);
  } else {
    previous.sa_handler(sig);
  }
}

}  // namespace velloran_desktop::telemetry
