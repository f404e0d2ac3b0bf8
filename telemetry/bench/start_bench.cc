// Measures what telemetry costs the program: start() with analytics on
// (which starts reading the debug information of every loaded library, for
// crash backtraces), track()
// and a scrub of a backtrace-sized text. Libraries named on the command
// line are loaded first, as the desktop program has GTK and WebKit loaded.
//   telemetry_start_bench [library.so ...]
#include <dlfcn.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "telemetry/scrub.h"
#include "telemetry/telemetry.h"

namespace telemetry = velloran_desktop::telemetry;
using Clock = std::chrono::steady_clock;

static double millis_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (!dlopen(argv[i], RTLD_NOW | RTLD_GLOBAL)) std::fprintf(stderr, "cannot load %s\n", argv[i]);
  }
  // Nothing may leave this machine: point the sender at a closed local port.
  setenv("ARDENTIC_API_BASE", "http://127.0.0.1:9", 1);
  std::string folder_template = (std::filesystem::temp_directory_path() / "telemetry-bench-XXXXXX").string();
  if (!mkdtemp(folder_template.data())) return 1;
  std::filesystem::path folder = folder_template;

  auto started = Clock::now();
  auto handle = telemetry::Telemetry::start(folder, "bench", true);
  double start_ms = millis_since(started);
  // The sender thread then drops the events instead of posting them.
  handle.set_analytics(false);

  constexpr int kEvents = 100000;
  started = Clock::now();
  for (int i = 0; i < kEvents; ++i) handle.track("bench_event");
  double track_us = millis_since(started) * 1000.0 / kEvents;

  std::string text;
  while (text.size() < 8000) text += "12: 0x7f00beef some_function at /home/someone/src/file.cc:123\n";
  constexpr int kScrubs = 1000;
  started = Clock::now();
  for (int i = 0; i < kScrubs; ++i) telemetry::scrub(text);
  double scrub_us = millis_since(started) * 1000.0 / kScrubs;

  std::printf("start: %.1f ms\ntrack: %.2f us per event\nscrub of 8000 bytes: %.1f us\n", start_ms, track_us,
              scrub_us);
  std::filesystem::remove_all(folder);
  return 0;
}
