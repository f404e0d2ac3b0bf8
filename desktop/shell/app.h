// The desktop application shell: one native window per configuration with a
// webview showing the packaged frontend, the command channel from the page to
// named commands, events back to the page, managed state, the single-instance
// guard, native dialogs and the URL opener.
//
// Threads: the window, the webview, command dispatch and kMain command bodies
// live on the main thread. kAsync bodies and spawn() tasks run on the async
// pool; kBlocking bodies and spawn_blocking() tasks on the blocking pool;
// spawn_thread() tasks on threads of their own.
// emit(), state(), spawn*() and run_on_main() may be called from any thread.
//
// A program builds it like this, and packs its frontend folder into the
// executable with velloran_add_frontend() (frontend.cmake):
//
//   shell::AppConfig config;
//   config.windows.push_back({.label = "main", .title = "Ardentic Translate"});
//   shell::App app(config);
//   app.commands().add("quick_translate", shell::Mode::kMain,
//                      {{"text", shell::ArgType::kText}, {"to", shell::ArgType::kText}},
//                      [](shell::App& app, const shell::Json& args) -> shell::Outcome { ... });
//   app.on_setup([](shell::App& app) { app.manage(std::make_shared<AppState>()); });
//   app.on_second_launch([](shell::App& app) { app.show_window("main"); app.focus_window("main"); });
//   return app.run(argc, argv);
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/shell/commands.h"
#include "desktop/shell/outcome.h"
#include "desktop/shell/state.h"

namespace shell {

// Where the packaged frontend sits inside the executable's resources.
inline constexpr std::string_view kFrontendResourcePrefix = "/com/ardentic/translate/frontend";

struct WindowConfig {
  std::string label = "main";
  std::string title;
  int width = 980;  // inner size, logical pixels
  int height = 700;
  int min_width = 700;
  int min_height = 500;
  std::string page = "index.html";  // a file of the packaged frontend
};

struct AppConfig {
  // Names the single-instance guard.
  std::string identifier = "com.ardentic.translate";
  std::vector<WindowConfig> windows;
  std::string resource_prefix = std::string(kFrontendResourcePrefix);
  std::string content_security_policy = "default-src 'self'; style-src 'self' 'unsafe-inline'";
  // Runs once on each thread of the pools, before its first task, with the
  // pool's name ("shell-async" or "shell-blocking"): where a program gives
  // its threads what its crash reports need.
  std::function<void(std::string_view name)> on_thread_start;
};

enum class RunEvent {
  kExit,  // the event loop has ended; the process ends after the callback
};

class App {
 public:
  // Construct it first thing in main, before any other thread starts: it
  // picks WebKit's renderer for the machine through the environment.
  explicit App(AppConfig config);
  App(const App&) = delete;
  App& operator=(const App&) = delete;
  // Lets the tasks on the pools and their own threads finish before the
  // managed state goes. A task still running a second later is abandoned:
  // the process then ends here, with the status run() returned. The
  // single-instance lock is held until the process ends.
  ~App();

  // Registration, before run().
  CommandTable& commands();
  // Runs once on the main thread after the windows exist and before any
  // command is served.
  void on_setup(std::function<void(App&)> setup);
  // Runs in the first instance when the program is started again.
  void on_second_launch(std::function<void(App&)> callback);
  void on_run_event(std::function<void(App&, RunEvent)> callback);

  // Parses the shell's own arguments (--automation), takes the
  // single-instance guard, opens the windows and runs the event loop.
  // Returns the process exit status. A second launch returns 0 at once after
  // handing over to the first instance. A launch while the first instance is
  // leaving waits for it to end and then starts as the first; one that gets
  // neither an answer nor the lock within 10 s says so on standard error and
  // returns 1.
  //
  // The loop ends when the last window closes, or at SIGTERM or SIGINT,
  // which close the windows; the exit run-event fires either way.
  //
  // With --automation, VELLORAN_TEST_DIALOG_ANSWER answers the native
  // dialogs: one JSON value for every dialog, or {"sequence": [...]} for one
  // answer per dialog in turn (see test_dialog_answers.h).
  int run(int argc, char** argv);

  // Any thread. Sends a named event to every window's page. Events are held
  // until the page has called ready(), so none is lost during page load.
  // It only queues the event for the main loop, so it never waits on the
  // page; still, emit after releasing the lock that guards the data.
  // An ordered_json payload, and a payload written in braces, keep their
  // keys in the order given; a Json payload lists them sorted.
  void emit(std::string_view event, const nlohmann::ordered_json& payload);
  void emit(std::string_view event, nlohmann::ordered_json::initializer_list_t payload);
  void emit(std::string_view event, const Json& payload);

  // Any thread. Managed state, one value per type.
  template <class T>
  bool manage(std::shared_ptr<T> value) { return state_.manage(std::move(value)); }
  template <class T>
  T* state() const { return state_.get<T>(); }

  // $XDG_CONFIG_HOME (or ~/.config) joined with the app identifier.
  std::optional<std::filesystem::path> config_dir() const;
  // The folder of the running executable, where bundled resources sit.
  std::optional<std::filesystem::path> resource_dir() const;

  // Any thread. Tasks on the async pool, the blocking pool, or the main loop.
  // An exception escaping a task is logged to standard error and dropped.
  void spawn(std::function<void()> task);
  void spawn_blocking(std::function<void()> task);
  void run_on_main(std::function<void()> task);
  // Any thread. A task that may block for minutes (a download, a request to
  // a server that may never answer) on a thread of its own, so that it holds
  // no pool thread from the commands; the task names its thread itself. The
  // exit waits for it as for the pools' tasks.
  void spawn_thread(std::function<void()> task);

  // Main thread. False when no window has that label.
  bool show_window(std::string_view label);
  bool focus_window(std::string_view label);

  // Started with --automation for WebDriver.
  bool automation() const;

  struct Impl;

 private:
  friend Impl* app_impl(App& app);

  int run_windows(int argc, char** argv);
  // `name` and `payload` are JSON texts.
  void emit_text(std::string name, std::string payload);

  StateMap state_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace shell
