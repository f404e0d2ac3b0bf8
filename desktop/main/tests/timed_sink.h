// Test support: a recording sink that also notes when each event arrived.
#pragma once

#include <chrono>
#include <mutex>
#include <vector>

#include "desktop/events/recording_sink.h"

namespace velloran_desktop::testing {

class TimedSink : public RecordingSink {
 public:
  void emit(std::string_view event, const nlohmann::ordered_json& payload) override {
    {
      std::lock_guard lock(mutex_);
      times_.push_back(std::chrono::steady_clock::now());
    }
    RecordingSink::emit(event, payload);
  }

  std::vector<std::chrono::steady_clock::time_point> times() const {
    std::lock_guard lock(mutex_);
    return times_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::chrono::steady_clock::time_point> times_;
};

}  // namespace velloran_desktop::testing
