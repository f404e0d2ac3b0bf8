/*
 * Elects the first crashing thread by a compare-and-swap of its kernel thread id into g_owner.
 * Other threads poll g_finished once a millisecond for up to 5000 tries, about 5 s. Both atomics
 * must be lock-free to be usable inside a signal handler.
 */
#include "telemetry/crash_guard.h"

#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

namespace velloran_desktop::telemetry {

namespace {

constexpr int kWaitMillis = 5000;

// The thread id of the first crash's thread, 0 before any crash.
std::atomic<long> g_owner{0};
std::atomic<bool> g_finished{false};
static_assert(std::atomic<long>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

long thread_id() { return syscall(SYS_gettid); }

}  // namespace

bool take_crash() {
  long none = 0;
  return g_owner.compare_exchange_strong(none, thread_id());
}

void finish_crash() { g_finished.store(true); }

void wait_for_first_report() {
  if (g_owner.load() == thread_id()) return;
  const timespec millisecond = {0, 1000 * 1000};
  for (int i = 0; i < kWaitMillis && !g_finished.load(); ++i) nanosleep(&millisecond, nullptr);
}

}  // namespace velloran_desktop::telemetry
