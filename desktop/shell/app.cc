#include "desktop/shell/app.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include <asio/post.hpp>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "desktop/shell/app_impl.h"
#include "desktop/shell/app_scheme.h"
#include "desktop/shell/renderer.h"
#include "desktop/shell/window.h"
#include "platform/platform.h"

namespace shell {
namespace {

// Invalid UTF-8 (a file name, say) is replaced rather than failing the event.
template <class J>
std::string json_text(const J& value) {
  return value.dump(-1, ' ', false, J::error_handler_t::replace);
}

// Blocking tasks wait on files and processes, so that pool is the larger.
unsigned async_threads() { return std::max(2u, std::thread::hardware_concurrency()); }
constexpr unsigned kBlockingThreads = 8;

// How long the process waits at exit for tasks still on the pools before
// it abandons them: a download may run for minutes and must not hold the
// exit up.
constexpr std::chrono::milliseconds kTaskGrace{1000};

// Runs a body, turning a stray exception into the call's error text: a
// fault in one command must not end the program.
void run_body(const Command& command, App& app, const Json& args, const Answer& answer) {
  try {
    command.body(app, args, answer);
  } catch (const std::exception& error) {
    answer(platform::fail("command " + command.name + " failed: " + error.what()));
  } catch (...) {
    answer(platform::fail("command " + command.name + " failed"));
  }
}

// Runs a task, logging an exception that escapes it: a fault in one task
// must not end the program.
void run_task(const std::function<void()>& task) {
  try {
    task();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "[shell] a task failed: %s\n", error.what());
  } catch (...) {
    std::fprintf(stderr, "[shell] a task failed\n");
  }
}

// SIGTERM and SIGINT close the windows, so the program ends the way it does
// when the user closes them.
gboolean on_quit_signal(gpointer data) {
  auto* impl = static_cast<App::Impl*>(data);
  impl->trace("quit signal");
  impl->close_windows();
  return G_SOURCE_CONTINUE;
}

// The main window gets WebDriver's session; the shell opens no other windows.
WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
  auto* impl = static_cast<App::Impl*>(data);
  return impl->windows.empty() ? nullptr : impl->windows.front()->view();
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), data);
}

// Takes the single-instance guard on the program's configuration folder,
// with its socket in the runtime folder, into `impl.guard`; the exit status
// when the launch ends here instead. Without a configuration folder there
// are no files to keep apart, and the program starts without the guard;
// with one, it never starts unguarded.
std::optional<int> guard_launch(App::Impl& impl, const std::optional<std::filesystem::path>& config_folder,
                                std::function<void()> on_second_launch) {
  if (!config_folder) {
    std::fprintf(stderr, "[shell] single-instance guard unavailable: no configuration folder: neither "
                         "XDG_CONFIG_HOME nor HOME names an absolute folder\n");
    return std::nullopt;
  }
  auto runtime_folder = InstanceGuard::runtime_folder(impl.config.identifier);
  std::optional<std::filesystem::path> runtime;
  if (runtime_folder) {
    runtime = *runtime_folder;
  } else {
    std::fprintf(stderr, "[shell] no folder for the single-instance socket: %s\n", runtime_folder.error().c_str());
  }
  auto guard = InstanceGuard::acquire({.config = *config_folder, .runtime = runtime}, impl.config.identifier,
                                      std::move(on_second_launch));
  if (!guard) {
    std::fprintf(stderr, "[shell] no single-instance lock can be taken, so the program does not start: %s\n",
                 guard.error().c_str());
    return 1;
  }
  switch ((*guard)->role()) {
    case InstanceGuard::Role::kFirst:
      if (!(*guard)->config_lock_problem().empty()) {
        std::fprintf(stderr, "[shell] the single-instance lock is kept in %s instead: %s\n",
                     platform::path_to_text((*guard)->lock_path()).c_str(),
                     (*guard)->config_lock_problem().c_str());
      }
      if (!(*guard)->unreachable().empty()) {
        std::fprintf(stderr, "[shell] a later launch cannot bring this window forward: %s\n",
                     (*guard)->unreachable().c_str());
      }
      impl.guard = std::move(*guard);
      return std::nullopt;
    case InstanceGuard::Role::kHandedOver:
      return 0;
    case InstanceGuard::Role::kBlocked:
      // The running instance may be stuck, or still on its way to its
      // window on a slow machine.
      std::fprintf(stderr,
                   "[shell] another instance is using the configuration folder %s and does not "
                   "answer: wait for its window, or end it, then start the program again\n",
                   platform::path_to_text(*config_folder).c_str());
      return 1;
  }
  return 1;
}

}  // namespace

App::Impl::Impl(AppConfig app_config)
    : config(std::move(app_config)), async_pool(async_threads()), blocking_pool(kBlockingThreads),
      tracing(platform::env("VELLORAN_SHELL_TRACE").has_value()) {
  add_shell_commands(commands);
}

void App::Impl::dispatch(App& app, const std::string& name, const Json& args, Answer answer) {
  const Command* command = commands.find(name);
  if (command == nullptr) return answer(platform::fail(command_not_found(name)));
  if (auto error = check_args(*command, args)) return answer(platform::fail(*error));
  switch (command->mode) {
    case Mode::kMain:
      run_body(*command, app, args, answer);
      break;
    case Mode::kAsync:
      post(async_pool, [command, &app, args, answer] { run_body(*command, app, args, answer); });
      break;
    case Mode::kBlocking:
      post(blocking_pool, [command, &app, args, answer] { run_body(*command, app, args, answer); });
      break;
  }
}

void App::Impl::post(asio::thread_pool& pool, std::function<void()> task) {
  std::string_view pool_name = &pool == &async_pool ? "shell-async" : "shell-blocking";
  asio::post(pool, [this, pool_name, task = std::move(task)] {
    enter_pool_thread(pool_name);
    run_task(task);
  });
}

void App::Impl::enter_pool_thread(std::string_view pool_name) {
  thread_local bool entered = false;
  if (entered) return;
  entered = true;
  if (config.on_thread_start) config.on_thread_start(pool_name);
}

void App::Impl::close_windows() {
  for (auto& window : windows) {
    if (GtkWindow* native = window->gtk_window()) gtk_widget_destroy(GTK_WIDGET(native));
  }
}

void App::Impl::last_window_closed() {
  if (guard) guard->stop_answering();
  gtk_main_quit();
}

void App::Impl::start_thread(std::function<void()> task) {
  {
    std::lock_guard lock(own_threads.mutex);
    ++own_threads.running;
  }
  // The task and what it holds go before the count says it ended, so that
  // nothing of it outlives the app.
  auto body = [this, task = std::move(task)]() mutable {
    run_task(task);
    task = nullptr;
    std::lock_guard lock(own_threads.mutex);
    if (--own_threads.running == 0) own_threads.ended.notify_all();
  };
  try {
    std::thread(body).detach();
  } catch (const std::system_error&) {
    // No thread to be had: the blocking pool takes it rather than nobody.
    post(blocking_pool, std::move(body));
  }
}

bool App::Impl::finish_tasks(std::chrono::milliseconds grace) {
  // A pool joined without being stopped first runs its queue to the end.
  // The pools go first: a pool task may still start a thread of its own.
  auto joined = std::make_shared<std::promise<void>>();
  std::future<void> done = joined->get_future();
  std::thread joiner([this, joined] {
    async_pool.join();
    blocking_pool.join();
    std::unique_lock lock(own_threads.mutex);
    own_threads.ended.wait(lock, [this] { return own_threads.running == 0; });
    joined->set_value();
  });
  if (done.wait_for(grace) != std::future_status::ready) {
    joiner.detach();
    return false;
  }
  joiner.join();
  return true;
}

Window* App::Impl::window(std::string_view label) {
  for (auto& window : windows) {
    if (window->label() == label) return window.get();
  }
  return nullptr;
}

void App::Impl::trace(const std::string& what) {
  if (!tracing) return;
  auto now = std::chrono::steady_clock::now();
  auto since_start = std::chrono::duration_cast<std::chrono::microseconds>(now - started).count();
  auto monotonic = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
  std::fprintf(stderr, "[shell] %s after %.1f ms (monotonic %lld ns)\n", what.c_str(),
               since_start / 1000.0, static_cast<long long>(monotonic));
}

App::Impl* app_impl(App& app) { return app.impl_.get(); }

// The renderer is chosen while this is the only thread: the pools start next.
App::App(AppConfig config) {
  choose_webkit_renderer();
  impl_ = std::make_unique<Impl>(std::move(config));
}

// The state outlives every task: the pools finish first, or, when a task is
// still running after the grace period, the process ends here at once with
// run()'s status and the task is abandoned (a download keeps its partial
// file for the next attempt).
App::~App() {
  if (!impl_->finish_tasks(kTaskGrace)) {
    std::fprintf(stderr, "[shell] leaving tasks that are still running\n");
    std::fflush(nullptr);
    std::_Exit(impl_->exit_status);
  }
  // The single-instance lock goes with the process, not before: the managed
  // state, and threads that the exit does not wait for (a translation, say),
  // may still write in the program's folders until the process ends, and
  // the next instance must not start on them until then.
  (void)impl_->guard.release();
}

CommandTable& App::commands() { return impl_->commands; }
void App::on_setup(std::function<void(App&)> setup) { impl_->setup = std::move(setup); }
void App::on_second_launch(std::function<void(App&)> callback) { impl_->second_launch = std::move(callback); }
void App::on_run_event(std::function<void(App&, RunEvent)> callback) { impl_->run_event = std::move(callback); }
bool App::automation() const { return impl_->automation; }

int App::run(int argc, char** argv) {
  impl_->exit_status = run_windows(argc, argv);
  return impl_->exit_status;
}

int App::run_windows(int argc, char** argv) {
  Impl& impl = *impl_;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--automation") impl.automation = true;
  }
  // WebDriver starts a fresh program for each session, so automation runs
  // skip the guard. The guard needs no display, so a second launch hands
  // over before paying for GTK's start, and a launch while the running
  // instance is leaving waits here for it to end.
  if (!impl.automation) {
    auto ended = guard_launch(impl, config_dir(), [this] {
      if (impl_->second_launch) impl_->second_launch(*this);
    });
    if (ended) return *ended;
  } else {
    if (auto answers = platform::env("VELLORAN_TEST_DIALOG_ANSWER")) {
      impl.test_dialog_answers.emplace(*answers);
    }
  }
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "cannot open the display\n");
    return 1;
  }
  impl.trace("gtk started");

  // The WebKit context must exist before anything touches JavaScriptCore,
  // or every page load stalls.
  impl.context = webkit_web_context_new();
  register_app_scheme(impl.context, impl.config.resource_prefix, impl.config.content_security_policy);
  if (impl.automation) {
    webkit_web_context_set_automation_allowed(impl.context, TRUE);
    g_signal_connect(impl.context, "automation-started", G_CALLBACK(on_automation_started), &impl);
  }
  guint quit_signals[] = {g_unix_signal_add(SIGTERM, on_quit_signal, &impl),
                          g_unix_signal_add(SIGINT, on_quit_signal, &impl)};
  for (const WindowConfig& config : impl.config.windows) {
    impl.windows.push_back(std::make_unique<Window>(*this, impl, config));
  }
  impl.trace("windows created");
  // Commands are served from the main loop, so none runs before set-up ends.
  if (impl.setup) impl.setup(*this);

  if (impl.open_windows > 0) gtk_main();
  // From here on the signals end the process as they would without the shell.
  for (guint source : quit_signals) g_source_remove(source);
  if (impl.run_event) impl.run_event(*this, RunEvent::kExit);
  return 0;
}

void App::emit(std::string_view event, const nlohmann::ordered_json& payload) {
  emit_text(json_text(Json(std::string(event))), json_text(payload));
}

void App::emit(std::string_view event, nlohmann::ordered_json::initializer_list_t payload) {
  emit(event, nlohmann::ordered_json(payload));
}

void App::emit(std::string_view event, const Json& payload) {
  emit_text(json_text(Json(std::string(event))), json_text(payload));
}

void App::emit_text(std::string name, std::string payload) {
  run_on_main([impl = impl_.get(), name = std::move(name), payload = std::move(payload)] {
    for (auto& window : impl->windows) window->deliver(name, payload);
  });
}

std::optional<std::filesystem::path> App::config_dir() const { return platform::app_config_dir(); }

std::optional<std::filesystem::path> App::resource_dir() const {
  auto executable = platform::executable_path();
  if (!executable) return std::nullopt;
  return executable->parent_path();
}

void App::spawn(std::function<void()> task) { impl_->post(impl_->async_pool, std::move(task)); }

void App::spawn_blocking(std::function<void()> task) {
  impl_->post(impl_->blocking_pool, std::move(task));
}

void App::spawn_thread(std::function<void()> task) { impl_->start_thread(std::move(task)); }

void App::run_on_main(std::function<void()> task) {
  using Task = std::function<void()>;
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        run_task(*static_cast<Task*>(data));
        return G_SOURCE_REMOVE;
      },
      new Task(std::move(task)), [](gpointer data) { delete static_cast<Task*>(data); });
}

bool App::show_window(std::string_view label) {
  Window* window = impl_->window(label);
  if (window == nullptr || window->gtk_window() == nullptr) return false;
  window->show();
  return true;
}

bool App::focus_window(std::string_view label) {
  Window* window = impl_->window(label);
  if (window == nullptr || window->gtk_window() == nullptr) return false;
  window->focus();
  return true;
}

}  // namespace shell
