// The body of the thread "telemetry": install id, events left by the last
// run, a pending crash report, batching and the analytics switch.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "telemetry/channel.h"
#include "telemetry/telemetry.h"

namespace velloran_desktop::telemetry {

struct SenderSetup {
  std::shared_ptr<Channel> channel;
  std::filesystem::path folder;  // empty: no files at all
  std::string version;
  std::string app;
  bool enabled = false;
  std::string session;
  std::chrono::steady_clock::time_point start;
  Intervals intervals;
};

// Runs until the channel closes or a close message arrives.
void run(SenderSetup setup);

}  // namespace velloran_desktop::telemetry
