// The desktop program's commands in the test process: the real command table
// and set-up step on a shell App without a window, with the home and
// configuration folders in a temporary folder of this process, and the
// page's events recorded.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "desktop/events/recording_sink.h"
#include "desktop/main/app_state.h"
#include "desktop/main/commands.h"
#include "desktop/main/setup.h"
#include "desktop/providers/tests/engine_test_environment.h"
#include "desktop/shell/app.h"

namespace velloran_desktop::testing {

namespace fs = std::filesystem;

inline void write_file(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class AppHarness : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "velloran-desktop-XXXXXX").string();
    root_ = ::mkdtemp(pattern.data());
    ::setenv("HOME", (root_ / "home").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    for (const char* name : {"TRANSLATE_SETTINGS_DIR", "TRANSLATE_RUNTIME_DIR", "TRANSLATE_AUTODROP",
                             "TRANSLATE_LLM_MODEL", "ARDENTIC_API_BASE"}) {
      ::unsetenv(name);
    }
    fs::create_directories(root_ / "home");
    // No usage events leave the test.
    write_file(config_dir() / "no_analytics.txt", "");
  }

  void TearDown() override {
    // A worker thread may still be ending; the app stays, as in the program.
    (void)app_.release();
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  // Builds the app and runs the set-up step, as the program's start does.
  void start() {
    app_ = std::make_unique<shell::App>(app_config());
    add_commands(app_->commands());
    setup(*app_, sink_);
  }

  // Calls a command the way the page does: name and arguments checked by the
  // shell, then the body, on the async pool for an asynchronous command;
  // the answer arrives when the body gives it.
  std::future<shell::Outcome> call_later(const std::string& name, const shell::Json& args = shell::Json::object()) {
    if (!app_) start();
    auto reply = std::make_shared<std::promise<shell::Outcome>>();
    auto answered = reply->get_future();
    shell::Answer answer = [reply](shell::Outcome outcome) { reply->set_value(std::move(outcome)); };
    const shell::Command* command = app_->commands().find(name);
    if (command == nullptr) {
      answer(platform::fail(shell::command_not_found(name)));
    } else if (auto error = shell::check_args(*command, args)) {
      answer(platform::fail(*error));
    } else if (command->mode == shell::Mode::kAsync) {
      app_->spawn([app = app_.get(), command, args, answer] { command->body(*app, args, answer); });
    } else {
      command->body(*app_, args, answer);
    }
    return answered;
  }

  // The same, waiting for the answer.
  shell::Outcome call(const std::string& name, const shell::Json& args = shell::Json::object()) {
    return call_later(name, args).get();
  }

  // The reply as the page receives it: its JSON text, or "error: " and the text.
  std::string reply(const std::string& name, const shell::Json& args = shell::Json::object()) {
    shell::Outcome outcome = call(name, args);
    return outcome.ok() ? outcome.json() : "error: " + outcome.error();
  }

  fs::path config_dir() const { return root_ / "config" / "com.ardentic.translate"; }
  fs::path models_dir() const { return config_dir() / "models"; }
  AppState& state() { return *app_->state<AppState>(); }

  // The Good model installed: a generated test model under its catalogue name.
  void install_good_model(const char* test_model = "successor.gguf") {
    fs::create_directories(models_dir());
    fs::create_symlink(fs::path(VELLORAN_TEST_MODELS_DIR) / test_model, models_dir() / "Hy-MT2-1.8B-Q4_K_M.gguf");
  }

  fs::path root_;
  std::shared_ptr<RecordingSink> sink_ = std::make_shared<RecordingSink>();
  std::unique_ptr<shell::App> app_;
};

}  // namespace velloran_desktop::testing
