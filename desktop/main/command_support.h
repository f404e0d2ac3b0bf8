// Helpers the command groups share: reaching AppState and the event sink
// from a command body.
#pragma once

#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <string>

#include "desktop/main/app_state.h"
#include "desktop/shell/app.h"
#include "desktop/shell/outcome.h"

namespace velloran_desktop {

using shell::Json;
using shell::Outcome;

// A body that needs AppState; the call fails with the shell's state error
// before set-up has registered it.
template <class F>
shell::Body with_state(const char* command, F body) {
  return [command, body](shell::App& app, const Json& args) -> Outcome {
    AppState* state = app.state<AppState>();
    if (state == nullptr) {
      return platform::fail("state not managed for command " + std::string(command));
    }
    return body(app, *state, args);
  };
}

// The sink registered at set-up.
inline std::shared_ptr<EventSink> event_sink(shell::App& app) {
  Events* events = app.state<Events>();
  return events != nullptr ? events->sink : nullptr;
}

// Runs `task` on the blocking pool and waits for its value or its failure.
template <class T>
platform::Result<T, std::string> on_blocking_pool(shell::App& app, std::function<T()> task) {
  auto promise = std::make_shared<std::promise<T>>();
  auto future = promise->get_future();
  app.spawn_blocking([promise, task = std::move(task)] {
    try {
      promise->set_value(task());
    } catch (...) {
      promise->set_exception(std::current_exception());
    }
  });
  try {
    return future.get();
  } catch (const std::exception& error) {
    return platform::fail(std::string("the background task failed: ") + error.what());
  }
}

}  // namespace velloran_desktop
