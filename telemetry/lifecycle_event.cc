/*
 * Builds the lifecycle events with the time elapsed since `start` on the steady clock. A `start`
 * later than now counts as zero elapsed.
 */
#include "telemetry/lifecycle_event.h"

namespace velloran_desktop::telemetry {

namespace {

using Clock = std::chrono::steady_clock;

uint64_t whole_millis(Clock::duration elapsed) {
  if (elapsed.count() < 0) return 0;
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

double fractional_millis(Clock::duration elapsed) {
  if (elapsed.count() < 0) return 0;
  return std::chrono::duration<double, std::milli>(elapsed).count();
}

}  // namespace

Event lifecycle_event(std::string name, const std::string& session, Clock::time_point start) {
  // duration_cast truncates, so 1.7 ms elapsed gives 1 here.
  return Event{std::move(name), std::nullopt, session, whole_millis(Clock::now() - start)};
}

Event app_close_event(const std::string& session, Clock::time_point start) {
  Event close = lifecycle_event("app_close", session, start);
  // fractional_millis keeps the fraction that whole_millis drops, so the same 1.7 ms gives 1.7
  // here.
  close.d = fractional_millis(Clock::now() - start);
  return close;
}

}  // namespace velloran_desktop::telemetry
