#include "desktop/shell/app.h"

#include <cstdio>
#include <exception>
#include <string_view>
#include <thread>
#include <utility>

#include <asio/post.hpp>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "desktop/shell/app_impl.h"
#include "desktop/shell/app_scheme.h"
#include "desktop/shell/window.h"
#include "platform/platform.h"

namespace shell {
namespace {

// Blocking tasks wait on files and processes, so that pool is the larger.
unsigned async_threads() { return std::max(2u, std::thread::hardware_concurrency()); }
constexpr unsigned kBlockingThreads = 8;

// Runs a body, turning a stray exception into the call's error text: a
// fault in one command must not end the program.
void run_body(const Command& command, App& app, const Json& args, const Answer& answer) {
  try {
    command.body(app, args, answer);
  } catch (const std::exception& error) {
    answer(platform::fail("command " + command.name + " failed: " + error.what()));
  }
}

// The main window gets WebDriver's session; the shell opens no other windows.
WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
  auto* impl = static_cast<App::Impl*>(data);
  return impl->windows.empty() ? nullptr : impl->windows.front()->view();
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), data);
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
      asio::post(async_pool, [command, &app, args, answer] { run_body(*command, app, args, answer); });
      break;
    case Mode::kBlocking:
      asio::post(blocking_pool, [command, &app, args, answer] { run_body(*command, app, args, answer); });
      break;
  }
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

App::Impl* app_impl(App& app) { return app.impl_; }

App::App(AppConfig config) : impl_(new Impl(std::move(config))) {}

App::~App() = default;

CommandTable& App::commands() { return impl_->commands; }
void App::on_setup(std::function<void(App&)> setup) { impl_->setup = std::move(setup); }
void App::on_second_launch(std::function<void(App&)> callback) { impl_->second_launch = std::move(callback); }
void App::on_run_event(std::function<void(App&, RunEvent)> callback) { impl_->run_event = std::move(callback); }
bool App::automation() const { return impl_->automation; }

int App::run(int argc, char** argv) {
  Impl& impl = *impl_;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--automation") impl.automation = true;
  }
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "cannot open the display\n");
    return 1;
  }

  // WebDriver starts a fresh program for each session, so automation runs
  // skip the guard. Without a usable guard the program still starts.
  if (!impl.automation) {
    auto folder = InstanceGuard::runtime_folder(impl.config.identifier);
    auto guard = folder ? InstanceGuard::acquire(*folder, impl.config.identifier, [this] {
                            if (impl_->second_launch) impl_->second_launch(*this);
                          })
                        : platform::fail(folder.error());
    if (!guard) {
      std::fprintf(stderr, "[shell] single-instance guard unavailable: %s\n", guard.error().c_str());
    } else if (!(*guard)->primary()) {
      return 0;
    } else {
      impl.guard = std::move(*guard);
    }
  } else {
    impl.test_dialog_answer = platform::env("VELLORAN_TEST_DIALOG_ANSWER");
  }

  // The WebKit context must exist before anything touches JavaScriptCore,
  // or every page load stalls.
  impl.context = webkit_web_context_new();
  register_app_scheme(impl.context, impl.config.resource_prefix, impl.config.content_security_policy);
  if (impl.automation) {
    webkit_web_context_set_automation_allowed(impl.context, TRUE);
    g_signal_connect(impl.context, "automation-started", G_CALLBACK(on_automation_started), impl_);
  }
  for (const WindowConfig& config : impl.config.windows) {
    impl.windows.push_back(std::make_unique<Window>(*this, impl, config));
  }
  impl.trace("windows created");
  // Commands are served from the main loop, so none runs before set-up ends.
  if (impl.setup) impl.setup(*this);

  if (impl.open_windows > 0) gtk_main();
  if (impl.run_event) impl.run_event(*this, RunEvent::kExit);
  return 0;
}

void App::emit(std::string_view event, const Json& payload) {
  std::string name = Json(std::string(event)).dump(-1, ' ', false, Json::error_handler_t::replace);
  std::string data = payload.dump(-1, ' ', false, Json::error_handler_t::replace);
  run_on_main([impl = impl_, name = std::move(name), data = std::move(data)] {
    for (auto& window : impl->windows) window->deliver(name, data);
  });
}

std::optional<std::filesystem::path> App::config_dir() const { return platform::app_config_dir(); }

std::optional<std::filesystem::path> App::resource_dir() const {
  auto executable = platform::executable_path();
  if (!executable) return std::nullopt;
  return executable->parent_path();
}

void App::spawn(std::function<void()> task) { asio::post(impl_->async_pool, std::move(task)); }

void App::spawn_blocking(std::function<void()> task) {
  asio::post(impl_->blocking_pool, std::move(task));
}

void App::run_on_main(std::function<void()> task) {
  using Task = std::function<void()>;
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<Task*>(data))();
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
