// A stand-in for the desktop program: the shell with a test page and a few
// commands that the end-to-end tests call.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "desktop/shell/app.h"
#include "platform/platform.h"

namespace {

struct Counter {
  std::atomic<int> calls{0};
};

const std::thread::id kMainThread = std::this_thread::get_id();

shell::Json where() { return {{"onMain", std::this_thread::get_id() == kMainThread}}; }

void add_test_commands(shell::CommandTable& commands) {
  using shell::ArgType;
  using shell::Json;
  using shell::Mode;
  commands.add("echo", Mode::kMain, {{"text", ArgType::kText}}, [](shell::App&, const Json& args) {
    Json reply = where();
    reply["text"] = args["text"];
    return reply;
  });
  commands.add("echo_async", Mode::kAsync, {{"text", ArgType::kText}},
               [](shell::App&, const Json& args) {
                 Json reply = where();
                 reply["text"] = args["text"];
                 return reply;
               });
  commands.add("sleep_blocking", Mode::kBlocking, {{"ms", ArgType::kSize}},
               [](shell::App&, const Json& args) {
                 std::this_thread::sleep_for(std::chrono::milliseconds(args["ms"].get<int>()));
                 return where();
               });
  commands.add("fail", Mode::kAsync, {},
               [](shell::App&, const Json&) -> shell::Outcome { return platform::fail("it failed on purpose"); });
  commands.add_deferred("forgets_to_answer", Mode::kAsync, {}, [](shell::App&, const Json&, shell::Answer) {});
  commands.add("throws", Mode::kBlocking, {}, [](shell::App&, const Json& args) -> shell::Outcome {
    return Json(args.at("absent"));
  });
  commands.add("nothing", Mode::kMain, {}, [](shell::App&, const Json&) { return nullptr; });
  commands.add("typed", Mode::kMain,
               {{"id", ArgType::kU64},
                {"paths", ArgType::kTextList},
                {"on", ArgType::kBool},
                {"count", ArgType::kSize},
                {"name", ArgType::kText, true}},
               [](shell::App&, const Json& args) { return args; });
  commands.add("count", Mode::kAsync, {}, [](shell::App& app, const Json&) -> shell::Outcome {
    Counter* counter = app.state<Counter>();
    if (counter == nullptr) return platform::fail("no counter");
    return Json(++counter->calls);
  });
  commands.add("emit_from_thread", Mode::kMain, {{"count", ArgType::kSize}},
               [](shell::App& app, const Json& args) {
                 int count = args["count"].get<int>();
                 std::thread([&app, count] {
                   for (int n = 1; n <= count; ++n) app.emit("tick", {{"n", n}});
                 }).detach();
                 return nullptr;
               });
  commands.add("paths", Mode::kMain, {}, [](shell::App& app, const Json&) {
    auto text = [](const auto& path) { return path ? Json(platform::path_to_text(*path)) : Json(); };
    return Json{{"configDir", text(app.config_dir())}, {"resourceDir", text(app.resource_dir())}};
  });
}

}  // namespace

int main(int argc, char** argv) {
  shell::AppConfig config;
  config.identifier = "com.ardentic.translate.shelltest";
  config.windows.push_back({.label = "main", .title = "Shell Test"});
  shell::App app(config);
  add_test_commands(app.commands());

  app.on_setup([](shell::App& app) {
    app.manage(std::make_shared<Counter>());
    // Sent before the page listens: the ready handshake must keep it.
    app.emit("boot", {{"early", true}});
  });
  app.on_second_launch([](shell::App& app) {
    app.show_window("main");
    app.focus_window("main");
  });
  app.on_run_event([](shell::App&, shell::RunEvent event) {
    auto log = platform::env("SHELL_TEST_EXIT_LOG");
    if (event == shell::RunEvent::kExit && log) {
      if (FILE* file = std::fopen(log->c_str(), "a")) {
        std::fputs("exit\n", file);
        std::fclose(file);
      }
    }
  });
  return app.run(argc, argv);
}
