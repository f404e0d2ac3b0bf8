// The event sink that reaches the page: events go to the window through the
// shell, keys in the order given.
#pragma once

#include <mutex>

#include "desktop/events/event_sink.h"
#include "desktop/shell/app.h"

namespace velloran_desktop {

class ShellEvents : public EventSink {
 public:
  explicit ShellEvents(shell::App& app) : app_(&app) {}
  void emit(std::string_view event, const nlohmann::ordered_json& payload) override {
    std::lock_guard lock(mutex_);
    if (app_ != nullptr) app_->emit(event, payload);
  }

  // At exit, before the app goes: the worker thread may still be
  // translating, and what it reports from here on reaches nobody.
  void close() {
    std::lock_guard lock(mutex_);
    app_ = nullptr;
  }

 private:
  std::mutex mutex_;
  shell::App* app_;
};

}  // namespace velloran_desktop
