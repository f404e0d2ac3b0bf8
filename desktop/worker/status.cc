/*
 * Serialises a Status, hands events to a sink without letting a throw out, and stores a new status
 * under the shared mutex before reporting it. set_status uses the other two.
 */
#include "desktop/worker/status.h"

namespace velloran_desktop::worker {

nlohmann::ordered_json to_json(const Status& status) {
  nlohmann::ordered_json json;
  json["state"] = status.state;
  json["message"] = status.message ? nlohmann::ordered_json(*status.message) : nullptr;
  json["model"] = status.model ? nlohmann::ordered_json(*status.model) : nullptr;
  return json;
}

void report(EventSink& events, std::string_view event, const nlohmann::ordered_json& payload) noexcept {
  try {
    events.emit(event, payload);
  } catch (...) {
  }
}

void set_status(EventSink& events, SharedStatus& shared, std::string_view state,
                std::optional<std::string> message, std::optional<std::string_view> model) {
  Status status{state, std::move(message), model};
  {
    std::lock_guard lock(shared.mutex);
    // Copied, not moved: the local status is still needed for the event's payload after the lock
    // is dropped.
    shared.value = status;
  }
  report(events, "engine:status", to_json(status));
}

}  // namespace velloran_desktop::worker
