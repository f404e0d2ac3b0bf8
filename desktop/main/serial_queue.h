// Runs tasks on the app's async pool one at a time, in the order they were
// queued: a later task starts only when the one before it has ended.
#pragma once

#include <deque>
#include <functional>
#include <mutex>

#include "desktop/shell/app.h"

namespace velloran_desktop {

class SerialQueue {
 public:
  // Any thread; the order of the calls is the order the tasks run in.
  void push(shell::App& app, std::function<void()> task) {
    {
      std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
      if (running_) return;
      running_ = true;
    }
    app.spawn([this] { drain(); });
  }

 private:
  void drain() {
    for (;;) {
      std::function<void()> task;
      {
        std::lock_guard lock(mutex_);
        if (tasks_.empty()) {
          running_ = false;
          return;
        }
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      task();
    }
  }

  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
  bool running_ = false;
};

}  // namespace velloran_desktop
