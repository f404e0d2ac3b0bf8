#include "telemetry/crash_guard.h"

#include <atomic>

namespace velloran_desktop::telemetry {

namespace {

std::atomic<bool> g_crash_taken{false};
static_assert(std::atomic<bool>::is_always_lock_free);

}  // namespace

bool take_crash() { return !g_crash_taken.exchange(true); }

}  // namespace velloran_desktop::telemetry
