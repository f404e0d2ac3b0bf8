// Test support: a call that may hang runs on a thread of its own, so that
// the test fails instead of hanging with it.
#pragma once

#include <atomic>
#include <chrono>
#include <future>
#include <optional>

namespace velloran_desktop::testing {

// The call's result, or nothing when it was still running after `deadline`;
// it is then stopped through `cancel` and waited for.
template <typename Call>
auto within(std::chrono::milliseconds deadline, std::atomic<bool>& cancel, Call call)
    -> std::optional<decltype(call())> {
  auto running = std::async(std::launch::async, call);
  if (running.wait_for(deadline) == std::future_status::ready) return running.get();
  cancel = true;
  running.wait();
  return std::nullopt;
}

}  // namespace velloran_desktop::testing
