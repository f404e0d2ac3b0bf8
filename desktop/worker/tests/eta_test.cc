// The time-left estimate, computed at fixed moments.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "desktop/worker/eta.h"

namespace velloran_desktop::worker {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A job of segments with these lengths, the first `finished` of them done.
LiveJob job_of(const std::vector<std::size_t>& lengths, std::size_t finished, Clock::time_point start) {
  std::vector<velloran_core::doc::Segment> segments;
  for (std::size_t n : lengths) segments.push_back({std::string(n, 'x'), std::nullopt, {}});
  LiveJob job = LiveJob::start("a.txt", "de", std::move(segments), start);
  for (std::size_t i = 0; i < finished; ++i) job.store(i, "y");
  return job;
}

TEST(Eta, Table) {
  const Clock::time_point start{};
  struct Row {
    const char* what;
    std::vector<std::size_t> lengths;
    std::size_t finished;
    std::uint32_t n;
    Clock::duration elapsed;
    std::optional<std::uint64_t> expected;
  };
  const std::vector<Row> rows = {
      // 300 of 1000 characters done, the next segment of 100 half done, 2 s:
      // work 350, rate 175/s, 650 left.
      {"the worked example", {100, 100, 100, 100, 600}, 3, 1, 2s, 3714},
      {"one sequence, two finished", {100, 100, 100, 100, 600}, 2, 1, 2s, std::nullopt},
      {"fewer finished than n + 2", {10, 10, 10, 10, 10}, 5, 8, 2s, std::nullopt},
      // 3 of 100 characters: 33 * 3 = 99 < 100.
      {"too little of the text", {1, 1, 1, 97}, 3, 1, 2s, std::nullopt},
      {"exactly a thirty-third", {1, 1, 1, 96}, 3, 1, 1s, 941},
      {"every character done", {10, 10, 10}, 3, 1, 2s, 0},
      // Two slots take the two next unfinished segments (20 + 30) as half done.
      {"two slots in flight", {10, 10, 10, 10, 20, 30, 10}, 4, 2, 1s, 538},
      // 3 characters in at least 1 ms: 3000/s, so 96 take 32 ms.
      {"no time yet counts as a millisecond", {1, 1, 1, 0, 96}, 3, 1, 0s, 32},
  };
  for (const Row& row : rows) {
    LiveJob job = job_of(row.lengths, row.finished, start);
    EXPECT_EQ(eta_ms(job, row.n, start + row.elapsed), row.expected) << row.what;
  }
}

TEST(Eta, ClockBeforeTheStartCountsAsOneMillisecond) {
  const Clock::time_point start = Clock::time_point{} + 10s;
  LiveJob job = job_of({1, 1, 1, 0, 96}, 3, start);
  EXPECT_EQ(eta_ms(job, 1, start - 1s), 32u);
}

}  // namespace
}  // namespace velloran_desktop::worker
