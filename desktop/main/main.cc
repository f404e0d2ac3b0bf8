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
  // The app lives until the process ends: the worker thread and download
  // tasks may still reach it while the program exits.
  auto* app = new shell::App(app_config());
  auto events = std::make_shared<ShellEvents>(*app);
  add_commands(app->commands());
  app->on_setup([events](shell::App& app) { setup(app, events); });
  app->on_second_launch(on_second_launch);
  app->on_run_event([](shell::App& app, shell::RunEvent event) {
    if (event == shell::RunEvent::kExit) on_exit(app);
  });
  int status = app->run(argc, argv);
  // A translation or download may still run on another thread: end the
  // process here rather than destroy what they use.
  std::fflush(nullptr);
  std::_Exit(status);
}
