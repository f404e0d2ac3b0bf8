// Measures how long the shell's window takes to appear: starts the test
// program again and again and reads the times of its trace lines, from the
// moment of the launch to GTK's start, the window being mapped, the page
// committed and loaded, and samples the screen until the test page's
// background shows (the content is on the screen, not only loaded). Then the
// page times the round trip of a sync command.
//
// Run on a display, e.g.: xvfb-run -a shell_startup_bench bin/shell_test_app 10
// Settings given as NAME=VALUE after the count make a second variant: the
// launches then alternate between the two, so that both see the same load,
// e.g. shell_startup_bench bin/shell_test_app 10 VELLORAN_WEBKIT_DMABUF=1
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// The trace lines a launch is timed by, in the order they come.
const char* const kPhases[] = {"gtk started", "window main mapped", "window main page committed",
                               "window main page loaded"};
constexpr const char* kPainted = "page on screen";
constexpr const char* kRoundTrip = "sync round trip";
constexpr const char* kRoundTripLine = "[bench] round trips ms [";
constexpr int kRoundTripGroups = 30;  // of ten calls each

// Milliseconds per measure, for one launch.
using Launch = std::map<std::string, std::vector<double>>;

long long monotonic_ns(const std::string& line) {
  auto at = line.find("(monotonic ");
  return at == std::string::npos ? -1 : std::atoll(line.c_str() + at + 11);
}

long long now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// The test page's background colour.
constexpr unsigned long kPageBackground = 0xF6F7F9;

// True once a point inside the window shows the page's own colour.
bool page_on_screen(Display* display) {
  XImage* image = XGetImage(display, DefaultRootWindow(display), 5, 300, 1, 1, AllPlanes, ZPixmap);
  if (image == nullptr) return false;
  unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFF;
  XDestroyImage(image);
  return pixel == kPageBackground;
}

// The numbers of a "[bench] round trips ms [a,b,...]" line.
std::vector<double> numbers_after(const std::string& line, size_t at) {
  std::vector<double> values;
  const char* p = line.c_str() + at;
  for (char* end; *p != '\0' && *p != ']'; p = *end == ',' ? end + 1 : end) {
    double value = std::strtod(p, &end);
    if (end == p) break;
    values.push_back(value);
  }
  return values;
}

// One launch with `env` as its environment.
std::optional<Launch> launch_once(const char* program, const std::vector<std::string>& env,
                                  Display* display) {
  int out[2];
  if (pipe(out) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  char* argv[] = {const_cast<char*>(program), nullptr};
  std::vector<char*> envp;
  for (const std::string& entry : env) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);
  long long launched = now_ns();
  pid_t pid;
  int spawned = posix_spawn(&pid, program, &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (spawned != 0) {
    close(out[0]);
    return std::nullopt;
  }

  Launch result;
  bool painted = false;
  bool timed = false;
  std::string pending;
  auto deadline = Clock::now() + std::chrono::seconds(30);
  while (!(painted && timed) && Clock::now() < deadline) {
    if (!painted && page_on_screen(display)) {
      painted = true;
      result[kPainted].push_back((now_ns() - launched) / 1e6);
    }
    pollfd fd{out[0], POLLIN, 0};
    if (poll(&fd, 1, painted ? 100 : 5) <= 0) continue;
    char buffer[4096];
    ssize_t got = read(out[0], buffer, sizeof buffer);
    if (got <= 0) break;
    pending.append(buffer, got);
    for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
      std::string line = pending.substr(0, end);
      for (const char* phase : kPhases) {
        if (line.find(std::string("] ") + phase + " after") != std::string::npos) {
          result[phase].push_back((monotonic_ns(line) - launched) / 1e6);
        }
      }
      if (auto at = line.find(kRoundTripLine); at != std::string::npos) {
        result[kRoundTrip] = numbers_after(line, at + std::strlen(kRoundTripLine));
        timed = true;
      }
    }
  }
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  close(out[0]);
  if (!painted || !timed) return std::nullopt;
  return result;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void report(const std::string& variant, const std::vector<Launch>& launches) {
  std::printf("%s: %zu launches\n", variant.c_str(), launches.size());
  std::vector<std::string> measures(std::begin(kPhases), std::end(kPhases));
  measures.push_back(kPainted);
  for (const std::string& measure : measures) {
    std::vector<double> values;
    for (const Launch& launch : launches) {
      auto it = launch.find(measure);
      if (it != launch.end() && !it->second.empty()) values.push_back(it->second.front());
    }
    if (values.empty()) continue;
    std::sort(values.begin(), values.end());
    std::printf("  %-27s min %7.1f ms  median %7.1f ms  max %7.1f ms\n", measure.c_str(),
                values.front(), median(values), values.back());
  }
  // Every call of every launch counts once.
  std::vector<double> trips;
  for (const Launch& launch : launches) {
    auto it = launch.find(kRoundTrip);
    if (it != launch.end()) trips.insert(trips.end(), it->second.begin(), it->second.end());
  }
  if (!trips.empty()) {
    std::sort(trips.begin(), trips.end());
    std::printf("  %-27s min %7.3f ms  median %7.3f ms  p90 %7.3f ms\n", kRoundTrip, trips.front(),
                median(trips), trips[trips.size() * 9 / 10]);
  }
}

// The environment of this process with `changes` (NAME=VALUE) applied.
std::vector<std::string> environment_with(const std::vector<std::string>& changes) {
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) env.emplace_back(*entry);
  for (const std::string& change : changes) {
    std::string name = change.substr(0, change.find('=') + 1);
    std::erase_if(env, [&name](const std::string& entry) { return entry.starts_with(name); });
    env.push_back(change);
  }
  return env;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: shell_startup_bench PROGRAM [RUNS [NAME=VALUE...]]\n");
    return 2;
  }
  int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;
  std::vector<std::string> changes(argv + std::min(argc, 3), argv + argc);

  // The program's settings, caches and guard go to a folder of our own.
  char pattern[] = "/tmp/shell-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  std::filesystem::path home(pattern);
  for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"}) {
    std::filesystem::path folder = home / name;
    std::filesystem::create_directories(folder);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
    setenv(name, folder.c_str(), 1);
  }
  setenv("VELLORAN_SHELL_TRACE", "1", 1);
  setenv("SHELL_BENCH_ROUND_TRIPS", std::to_string(kRoundTripGroups).c_str(), 1);

  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "no display: run under xvfb-run\n");
    return 1;
  }
  struct Variant {
    std::string name;
    std::vector<std::string> env;
    std::vector<Launch> launches;
  };
  std::vector<Variant> variants{{"as built", environment_with({}), {}}};
  if (!changes.empty()) {
    std::string name;
    for (const std::string& change : changes) name += (name.empty() ? "" : " ") + change;
    variants.push_back({name, environment_with(changes), {}});
  }
  for (int i = 0; i < runs; ++i) {
    for (Variant& variant : variants) {
      auto launch = launch_once(argv[1], variant.env, display);
      if (!launch) {
        std::fprintf(stderr, "launch %d (%s) did not show its page\n", i + 1, variant.name.c_str());
        continue;
      }
      variant.launches.push_back(std::move(*launch));
    }
  }
  std::filesystem::remove_all(home);
  std::printf("%s\n", argv[1]);
  bool any = false;
  for (const Variant& variant : variants) {
    if (variant.launches.empty()) continue;
    report(variant.name, variant.launches);
    any = true;
  }
  return any ? 0 : 1;
}
