// velloran-desktop: the desktop program. One window with the frontend, the
// commands it calls, and the shared AppState behind them.
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "desktop/main/commands.h"
#include "desktop/main/setup.h"
#include "desktop/main/shell_events.h"
#include "desktop/shell/app.h"

int main(int argc, char** argv) {
  using namespace velloran_desktop;
  auto app = std::make_unique<shell::App>(app_config());
  auto events = std::make_shared<ShellEvents>(*app);
  add_commands(app->commands());
  app->on_setup([events](shell::App& app) { setup(app, events); });
  app->on_second_launch(on_second_launch);
  app->on_run_event([](shell::App& app, shell::RunEvent event) {
    if (event == shell::RunEvent::kExit) on_exit(app);
  });
  int status = app->run(argc, argv);
  // Telemetry had its last flush in the exit event. The app now gives its
  // tasks up to a second; one still running then (a download, say) is
  // abandoned there with the process, its partial file kept for the next
  // attempt.
  events->close();
  app.reset();
  // A translation may still run on the worker thread, which ends with the
  // process: end it here rather than run the exit handlers under it.
  std::fflush(nullptr);
  std::_Exit(status);
}
