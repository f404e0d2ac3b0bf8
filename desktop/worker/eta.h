// The time-left estimate of a running file job.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "desktop/worker/live_job.h"

namespace velloran_desktop::worker {

// Milliseconds left, extrapolated from the characters finished so far, with
// the segments in the engine's n parallel sequences counted as half done.
// Nothing while too little is done to tell. The caller holds the live-job
// lock.
std::optional<std::uint64_t> eta_ms(const LiveJob& job, std::uint32_t n);
// The same at a given moment of the monotonic clock.
std::optional<std::uint64_t> eta_ms(const LiveJob& job, std::uint32_t n,
                                    std::chrono::steady_clock::time_point now);

}  // namespace velloran_desktop::worker
