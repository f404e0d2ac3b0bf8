// The event sink that reaches the page: events go to the window through the
// shell, keys in the order given.
#pragma once

#include "desktop/events/event_sink.h"
#include "desktop/shell/app.h"

namespace velloran_desktop {

class ShellEvents : public EventSink {
 public:
  explicit ShellEvents(shell::App& app) : app_(app) {}
  void emit(std::string_view event, const nlohmann::ordered_json& payload) override {
    app_.emit(event, payload);
  }

 private:
  shell::App& app_;
};

}  // namespace velloran_desktop
