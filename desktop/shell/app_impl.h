// The shell's inner state, shared by the App, its windows and its own
// commands. Everything here except the pools belongs to the main thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <asio/thread_pool.hpp>

#include "desktop/shell/app.h"
#include "desktop/shell/single_instance.h"
#include "desktop/shell/test_dialog_answers.h"

typedef struct _WebKitWebContext WebKitWebContext;

namespace shell {

class Window;

struct App::Impl {
  explicit Impl(AppConfig app_config);

  // Checks the call against the table and runs the body where its mode says.
  void dispatch(App& app, const std::string& name, const Json& args, Answer answer);

  // Runs `task` on `pool`; an exception escaping it is logged, not fatal.
  void post(asio::thread_pool& pool, std::function<void()> task);
  // Runs config.on_thread_start the first time the calling pool thread
  // gets a task.
  void enter_pool_thread(std::string_view pool_name);
  // Closes every window, as the user would: the event loop then ends.
  void close_windows();
  // The last window has closed and the exit begins: a later launch gets no
  // answer from here any more and waits for this process to end, and the
  // event loop ends.
  void last_window_closed();
  // Runs `task` on a thread of its own, counted in own_threads.
  void start_thread(std::function<void()> task);
  // Waits up to `grace` for the pools' tasks, queued ones included, and the
  // tasks on their own threads. False when some still run: they can only be
  // abandoned with the process.
  bool finish_tasks(std::chrono::milliseconds grace);

  Window* window(std::string_view label);
  // Prints a start-up timing line when VELLORAN_SHELL_TRACE is set.
  void trace(const std::string& what);

  AppConfig config;
  CommandTable commands;
  std::function<void(App&)> setup;
  std::function<void(App&)> second_launch;
  std::function<void(App&, RunEvent)> run_event;

  asio::thread_pool async_pool;
  asio::thread_pool blocking_pool;
  // How many spawn_thread() tasks still run; the exit waits for none.
  struct {
    std::mutex mutex;
    std::condition_variable ended;
    int running = 0;
  } own_threads;

  bool automation = false;
  bool tracing = false;
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
  // With --automation and VELLORAN_TEST_DIALOG_ANSWER only: dialogs answer
  // from here at once, unseen.
  std::optional<TestDialogAnswers> test_dialog_answers;

  // What run() returned; the process ends with it when tasks are abandoned.
  int exit_status = 0;

  WebKitWebContext* context = nullptr;
  std::vector<std::unique_ptr<Window>> windows;
  int open_windows = 0;
  std::unique_ptr<InstanceGuard> guard;
};

// The inner state of `app`, for the shell's own code.
App::Impl* app_impl(App& app);

// The shell's own commands: dialogs and the URL opener.
void add_shell_commands(CommandTable& commands);

}  // namespace shell
