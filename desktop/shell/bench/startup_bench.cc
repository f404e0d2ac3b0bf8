// Measures how long the shell's window takes to appear: starts the test
// program again and again and reads the times of its trace lines, from the
// moment of the launch to the window being mapped and to the page loaded,
// and samples the screen until the test page's background shows (the
// content is on the screen, not only loaded).
// Run on a display, e.g.: xvfb-run -a shell_startup_bench bin/shell_test_app 10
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
#include <optional>
#include <string>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

struct Launch {
  double mapped_ms = 0;
  double loaded_ms = 0;
  double painted_ms = 0;
};

long long monotonic_ns(const std::string& line) {
  auto at = line.find("(monotonic ");
  return at == std::string::npos ? -1 : std::atoll(line.c_str() + at + 11);
}

// The test page's background colour.
constexpr unsigned long kPageBackground = 0xF6F7F9;

double ms_since(long long start_ns) {
  long long now = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
  return (now - start_ns) / 1e6;
}

// True once a point inside the window shows the page's own colour.
bool page_on_screen(Display* display) {
  XImage* image = XGetImage(display, DefaultRootWindow(display), 5, 300, 1, 1, AllPlanes, ZPixmap);
  if (image == nullptr) return false;
  unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFF;
  XDestroyImage(image);
  return pixel == kPageBackground;
}

// One launch: the times of its "mapped" and "page loaded" trace lines.
std::optional<Launch> launch_once(const char* program, Display* display) {
  int out[2];
  if (pipe(out) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  char* argv[] = {const_cast<char*>(program), nullptr};
  long long launched =
      std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
  pid_t pid;
  int spawned = posix_spawn(&pid, program, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (spawned != 0) {
    close(out[0]);
    return std::nullopt;
  }

  Launch result;
  bool loaded = false;
  std::string pending;
  auto deadline = Clock::now() + std::chrono::seconds(15);
  bool painted = false;
  while (!(loaded && painted) && Clock::now() < deadline) {
    if (!painted && page_on_screen(display)) {
      painted = true;
      result.painted_ms = ms_since(launched);
    }
    pollfd fd{out[0], POLLIN, 0};
    if (poll(&fd, 1, painted ? 100 : 5) <= 0) continue;
    char buffer[4096];
    ssize_t got = read(out[0], buffer, sizeof buffer);
    if (got <= 0) break;
    pending.append(buffer, got);
    for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
      std::string line = pending.substr(0, end);
      double ms = (monotonic_ns(line) - launched) / 1e6;
      if (line.find("window main mapped") != std::string::npos) result.mapped_ms = ms;
      if (line.find("window main page loaded") != std::string::npos) {
        result.loaded_ms = ms;
        loaded = true;
      }
    }
  }
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  close(out[0]);
  if (!loaded || !painted) return std::nullopt;
  return result;
}

void report(const char* what, std::vector<double> values) {
  std::sort(values.begin(), values.end());
  std::printf("%-15s min %7.1f ms  median %7.1f ms  max %7.1f ms\n", what, values.front(),
              values[values.size() / 2], values.back());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: shell_startup_bench PROGRAM [RUNS]\n");
    return 2;
  }
  int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;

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

  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "no display: run under xvfb-run\n");
    return 1;
  }
  std::vector<double> mapped, loaded, painted;
  for (int i = 0; i < runs; ++i) {
    auto launch = launch_once(argv[1], display);
    if (!launch) {
      std::fprintf(stderr, "launch %d did not show its page\n", i + 1);
      continue;
    }
    mapped.push_back(launch->mapped_ms);
    loaded.push_back(launch->loaded_ms);
    painted.push_back(launch->painted_ms);
  }
  std::filesystem::remove_all(home);
  if (mapped.empty()) return 1;
  std::printf("%zu launches of %s\n", mapped.size(), argv[1]);
  report("window mapped", mapped);
  report("page loaded", loaded);
  report("page on screen", painted);
  return 0;
}
