// The engine status that the worker reports and keeps for get_status.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "desktop/events/event_sink.h"

namespace velloran_desktop::worker {

// state is one of "idle", "loading", "ready", "working", "error"; message is
// the error text with "error"; model the catalogue id in use ("good",
// "better", "best"), absent before one is chosen and in "idle".
struct Status {
  std::string_view state = "idle";
  std::optional<std::string> message;
  std::optional<std::string_view> model;

  bool operator==(const Status&) const = default;
};

// {"state", "message", "model"}: always all three keys, null when absent.
nlohmann::ordered_json to_json(const Status& status);

// The status shared by the handle and the worker thread.
struct SharedStatus {
  mutable std::mutex mutex;
  Status value;

  Status get() const {
    std::lock_guard lock(mutex);
    return value;
  }
};

// Hands one event to the sink. A sink that throws loses that event and
// nothing more: what the worker reports never stops the worker.
void report(EventSink& events, std::string_view event, const nlohmann::ordered_json& payload) noexcept;

// Replaces the shared status, then reports "engine:status" with it once the
// lock is released. The shared status is replaced even when the event is
// lost.
void set_status(EventSink& events, SharedStatus& shared, std::string_view state,
                std::optional<std::string> message, std::optional<std::string_view> model);

}  // namespace velloran_desktop::worker
