/*
 * Estimates a live job's remaining milliseconds from the characters handled so far per second
 * since the job started. The first overload reads the steady clock and passes it to the second.
 */
#include "desktop/worker/eta.h"

#include <algorithm>

#include "platform/text.h"

namespace velloran_desktop::worker {

std::optional<std::uint64_t> eta_ms(const LiveJob& job, std::uint32_t n) {
  return eta_ms(job, n, std::chrono::steady_clock::now());
}

std::optional<std::uint64_t> eta_ms(const LiveJob& job, std::uint32_t n,
                                    std::chrono::steady_clock::time_point now) {
  // There is no estimate until n + 2 segments are done and at least a 33rd of the characters. For
  // example, with 4 slots, 6 segments are needed, and with 33,000 characters, at least 1,000 done.
  if (job.done < std::uint64_t{n} + 2) return std::nullopt;
  if (job.done_chars == 0 || 33 * job.done_chars < job.total_chars) return std::nullopt;

  // The segments in the engine's slots right now: the first n unfinished ones.
  std::size_t in_flight = 0;
  std::size_t taken = 0;
  const std::size_t end = std::min(job.segments.size(), job.translations.size());
  for (std::size_t i = 0; i < end && taken < n; ++i) {
    if (job.translations[i]) continue;
    in_flight += platform::count_chars(job.segments[i].text);
    ++taken;
  }

  // Segments in flight count as half done. For example, 2,000 done plus 400 in flight gives 2,200;
  // after 11 s the rate is 200 per second, so 10,000 in total leaves 7,800, or 39,000 ms.
  const double work = static_cast<double>(job.done_chars) + static_cast<double>(in_flight) / 2;
  double elapsed = 0.001;
  if (now >= job.started) {
    // The nanoseconds are split into whole seconds and the rest before converting to double. A
    // clock reading before `started` keeps the 1 ms floor.
    auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(now - job.started).count();
    double seconds = static_cast<double>(since / 1'000'000'000) +
                     static_cast<double>(since % 1'000'000'000) / 1e9;
    elapsed = std::max(seconds, 0.001);
  }
  const double rate = work / elapsed;
  const double remaining = std::max(static_cast<double>(job.total_chars) - work, 0.0);
  return static_cast<std::uint64_t>(remaining / rate * 1000);
}

}  // namespace velloran_desktop::worker
