// A stand-in for the desktop program: the shell with a test page and a few
// commands that the end-to-end tests call.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "desktop/shell/app.h"
#include "platform/platform.h"

namespace {

// Shared state that setup hands to the app with manage() and that the "count" command and the late
// exit tasks look up with state<Counter>(); calls is atomic so that count calls made at the same
// time each get their own number.
struct Counter {
  std::atomic<int> calls{0};
};

// Set during static initialization, before main runs, so it holds the id of the thread that runs
// main.
const std::thread::id kMainThread = std::this_thread::get_id();

// Each echo and sleep reply starts from this, so a test can see whether a command's Mode ran its
// body on the main thread or elsewhere.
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
  // The ms argument is declared as a size and read as an int; the body blocks whatever thread runs
  // it for that long before replying.
  commands.add("sleep_blocking", Mode::kBlocking, {{"ms", ArgType::kSize}},
               [](shell::App&, const Json& args) {
                 std::this_thread::sleep_for(std::chrono::milliseconds(args["ms"].get<int>()));
                 return where();
               });
  commands.add("fail", Mode::kAsync, {},
               [](shell::App&, const Json&) -> shell::Outcome { return platform::fail("it failed on purpose"); });
  // The deferred body drops the Answer it is given without ever calling it, so the page's call is
  // left to whatever settles an unanswered command.
  commands.add_deferred("forgets_to_answer", Mode::kAsync, {}, [](shell::App&, const Json&, shell::Answer) {});
  // The command declares no arguments, so "absent" is never present and at() throws instead of
  // returning.
  commands.add("throws", Mode::kBlocking, {}, [](shell::App&, const Json& args) -> shell::Outcome {
    return Json(args.at("absent"));
  });
  // Throws a plain int rather than a std::exception, to cover the other kind of throw.
  commands.add("throws_other", Mode::kAsync, {}, [](shell::App&, const Json&) -> shell::Outcome {
    throw 42;
  });
  commands.add("nothing", Mode::kMain, {}, [](shell::App&, const Json&) { return nullptr; });
  // Echoes the checked arguments back unchanged, so a test can compare what each ArgType turned
  // its input into.
  commands.add("typed", Mode::kMain,
               {{"id", ArgType::kU64},
                {"paths", ArgType::kTextList},
                {"on", ArgType::kBool},
                {"count", ArgType::kSize},
                {"name", ArgType::kText, true}},
               [](shell::App&, const Json& args) { return args; });
  // Returns the count after this call, so the first call replies 1 and the third 3; it fails with
  // "no counter" when no Counter is managed.
  commands.add("count", Mode::kAsync, {}, [](shell::App& app, const Json&) -> shell::Outcome {
    Counter* counter = app.state<Counter>();
    if (counter == nullptr) return platform::fail("no counter");
    return Json(++counter->calls);
  });
  commands.add("emit_from_thread", Mode::kMain, {{"count", ArgType::kSize}},
               [](shell::App& app, const Json& args) {
                 int count = args["count"].get<int>();
                 // The detached thread captures app by reference and emits "tick" with n = 1, 2, …
                 // count from off the main thread; the command replies null at once, before any
                 // tick is sent.
                 std::thread([&app, count] {
                   for (int n = 1; n <= count; ++n) app.emit("tick", {{"n", n}});
                 }).detach();
                 return nullptr;
               });
  // Payloads whose keys keep their order, and one that lists them sorted.
  commands.add("emit_ordered", Mode::kMain, {}, [](shell::App& app, const Json&) {
    nlohmann::ordered_json status;
    status["state"] = "loading";
    status["message"] = nullptr;
    status["model"] = "good";
    app.emit("status", status);
    app.emit("progress", {{"id", 1}, {"done", 2}, {"total", 3}, {"elapsedMs", 40}, {"etaMs", 50}});
    // A plain Json object keeps its keys sorted, so this payload lists "done" before "total"
    // whatever order they are written in.
    app.emit("sorted", Json{{"total", 3}, {"done", 2}});
    return nullptr;
  });
  // The start-up bench has the page time sync commands once it shows.
  commands.add("bench_round_trips", Mode::kMain, {}, [](shell::App&, const Json&) {
    auto count = platform::env("SHELL_BENCH_ROUND_TRIPS");
    // An unset variable gives 0 round trips, and so does a value atoi cannot read as a number.
    return Json(count ? std::atoi(count->c_str()) : 0);
  });
  commands.add("bench_report", Mode::kMain, {{"ms", ArgType::kAny}}, [](shell::App&, const Json& args) {
    // dump() prints the argument as JSON text whatever its type, since it is declared kAny.
    std::fprintf(stderr, "[bench] round trips ms %s\n", args["ms"].dump().c_str());
    return nullptr;
  });
  commands.add("paths", Mode::kMain, {}, [](shell::App& app, const Json&) {
    // A path that is absent becomes JSON null instead of text.
    auto text = [](const auto& path) { return path ? Json(platform::path_to_text(*path)) : Json(); };
    return Json{{"configDir", text(app.config_dir())}, {"resourceDir", text(app.resource_dir())}};
  });
}

void append_line(const char* line) {
  auto log = platform::env("SHELL_TEST_EXIT_LOG");
  // Logging is off unless SHELL_TEST_EXIT_LOG names a file.
  if (!log) return;
  // The file is opened in append mode and closed for every line, so each line is written out
  // before the process goes on to end; a file that cannot be opened is silently skipped.
  if (FILE* file = std::fopen(log->c_str(), "a")) {
    std::fprintf(file, "%s\n", line);
    std::fclose(file);
  }
}

// SHELL_TEST_TASKS names tasks for the exit tests: "throwing" starts tasks
// that throw, "hung" tasks that outlast any exit, "late" a pool task and a
// task on its own thread that the exit starts and that still read the state
// when they end.
bool wants_tasks(const char* kind) {
  auto tasks = platform::env("SHELL_TEST_TASKS");
  // A substring match, so a value such as "hung,late" turns on both kinds; an unset variable turns
  // on none.
  return tasks && tasks->find(kind) != std::string::npos;
}

void start_test_tasks(shell::App& app) {
  if (wants_tasks("throwing")) {
    // The same throw on each kind of task: the pool, the blocking pool and the main loop.
    app.spawn([] { throw std::runtime_error("a task threw on purpose"); });
    app.spawn_blocking([] { throw 42; });
    app.run_on_main([] { throw std::runtime_error("a main-loop task threw on purpose"); });
  }
  if (wants_tasks("hung")) {
    // Sleeps for a minute, longer than any exit test waits.
    auto hang = [] { std::this_thread::sleep_for(std::chrono::seconds(60)); };
    app.spawn(hang);
    app.spawn_blocking(hang);
    app.spawn_thread(hang);
  }
}

}  // namespace

int main(int argc, char** argv) {
  shell::AppConfig config;
  config.identifier = "com.ardentic.translate.shelltest";
  config.windows.push_back({.label = "main", .title = "Shell Test"});
  shell::App app(config);
  add_test_commands(app.commands());

  app.on_setup([](shell::App& app) {
    // The Counter is managed before the tasks start, so state<Counter>() can find it from then on.
    app.manage(std::make_shared<Counter>());
    start_test_tasks(app);
    // Sent before the page listens: the ready handshake must keep it.
    app.emit("boot", {{"early", true}});
  });
  app.on_second_launch([](shell::App& app) {
    // The window label matches the one pushed into the config above.
    app.show_window("main");
    app.focus_window("main");
  });
  app.on_run_event([](shell::App& app, shell::RunEvent event) {
    if (event != shell::RunEvent::kExit) return;
    append_line("exit");
    if (wants_tasks("late")) {
      // These tasks start only once exit has begun, after 300 and 600 ms, and log whether the
      // Counter state can still be found at that point.
      app.spawn_blocking([&app] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        append_line(app.state<Counter>() != nullptr ? "late task ended" : "late task lost the state");
      });
      app.spawn_thread([&app] {
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        append_line(app.state<Counter>() != nullptr ? "late thread ended" : "late thread lost the state");
      });
    }
  });
  return app.run(argc, argv);
}
