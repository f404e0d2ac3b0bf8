// The program's thread-start hook runs on every pool thread before its
// first task.
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "desktop/shell/app.h"

namespace {

TEST(AppThreads, EveryPoolThreadRunsTheStartHookBeforeItsFirstTask) {
  std::mutex mu;
  // Per thread, the names the hook was called with. A task counts as covered only when its
  // thread's list is exactly its pool's name, once.
  std::map<std::thread::id, std::vector<std::string>> hook_calls;
  std::vector<std::string> tasks_without_hook;

  shell::AppConfig config;
  config.on_thread_start = [&](std::string_view name) {
    std::lock_guard lock(mu);
    hook_calls[std::this_thread::get_id()].emplace_back(name);
  };
  {
    shell::App app(config);
    auto task = [&](std::string expected) {
      // expected is copied into the task because the outer lambda's argument is gone before the
      // pool runs it.
      return [&, expected] {
        std::lock_guard lock(mu);
        auto calls = hook_calls.find(std::this_thread::get_id());
        if (calls == hook_calls.end() || calls->second != std::vector<std::string>{expected}) {
          tasks_without_hook.push_back(expected);
        }
      };
    };
    // Both pools get tasks, so at least two threads, one per pool name, must have run the hook,
    // which the final check needs.
    for (int i = 0; i < 40; ++i) {
      app.spawn(task("shell-async"));
      app.spawn_blocking(task("shell-blocking"));
    }
  }  // the App waits for its tasks
  EXPECT_TRUE(tasks_without_hook.empty()) << tasks_without_hook.size() << " tasks, first on " << tasks_without_hook[0];
  EXPECT_GE(hook_calls.size(), 2u);
}

}  // namespace
