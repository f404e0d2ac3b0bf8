// The desktop program's start-up and exit steps.
#pragma once

#include <memory>

#include "desktop/events/event_sink.h"
#include "desktop/shell/app.h"

namespace velloran_desktop {

// Runs once on the main thread before any command is served: removes the
// translated documents of the last run ("output"), loads the settings,
// starts telemetry, records "app_open" and registers AppState and the event
// sink with the app.
void setup(shell::App& app, std::shared_ptr<EventSink> events);

// Shows the window "main" and gives it the focus.
void on_second_launch(shell::App& app);

// On exit: closes telemetry, which lets the last batch go out.
void on_exit(shell::App& app);

// The window and its page.
shell::AppConfig app_config();

}  // namespace velloran_desktop
