/*
 * Start-up and exit hooks for the shell. setup builds the state the commands use, and on_exit
 * closes the telemetry that setup stored in AppState. If that state was never registered, on_exit
 * does nothing.
 */
#include "desktop/main/setup.h"

#include <system_error>

#include "desktop/main/app_state.h"
#include "desktop/main/version.h"
#include "desktop/settings/settings.h"
#include "platform/platform.h"
#include "telemetry/telemetry.h"
#include "telemetry/thread_name.h"

namespace velloran_desktop {

void setup(shell::App& app, std::shared_ptr<EventSink> events) {
  auto config = platform::app_config_dir();
  // Without a config folder, the removal of the last run's output is skipped and telemetry starts
  // with an empty path. Errors from the removal are ignored.
  if (config) {
    std::error_code ignored;
    std::filesystem::remove_all(*config / "output", ignored);
  }
  settings::Settings loaded = settings::load();
  auto telemetry = telemetry::Telemetry::start(config.value_or(std::filesystem::path()), kVersion,
                                               loaded.analytics);
  telemetry.track("app_open");
  // events is copied into Events here and moved into AppState only on the next line, so both hold
  // the same sink.
  app.manage(std::make_shared<Events>(Events{events}));
  app.manage(std::make_shared<AppState>(std::move(events), std::move(loaded), std::move(telemetry)));
}

void on_second_launch(shell::App& app) {
  // Focus is given only when showing the window succeeded.
  if (app.show_window("main")) app.focus_window("main");
}

void on_exit(shell::App& app) {
  if (AppState* state = app.state<AppState>()) state->telemetry.close();
}

shell::AppConfig app_config() {
  shell::AppConfig config;
  config.identifier = std::string(platform::kAppIdentifier);
  config.windows.push_back({.label = "main",
                            .title = kProductName,
                            .width = 980,
                            .height = 700,
                            .min_width = 700,
                            .min_height = 500,
                            .page = "index.html"});
  config.content_security_policy = "default-src 'self'; style-src 'self' 'unsafe-inline'";
  // The pools' threads get their names and alternate signal stacks.
  config.on_thread_start = telemetry::enter_thread;
  return config;
}

}  // namespace velloran_desktop
