// Where the desktop back end sends its events for the frontend: the model and
// CUDA downloads and the translation worker emit through this, the desktop
// program connects it to the window, and tests record what arrives.
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

namespace velloran_desktop {

class EventSink {
 public:
  virtual ~EventSink() = default;

  // Any thread. Sends one named event; the payload's keys keep the order in
  // which they were given. Never blocks on the frontend, but call it after
  // releasing the lock that guards the payload's data.
  virtual void emit(std::string_view event, const nlohmann::ordered_json& payload) = 0;
};

}  // namespace velloran_desktop
