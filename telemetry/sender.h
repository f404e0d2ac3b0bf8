// The body of the thread "telemetry": install id, events left by the last
// run, a pending crash report, batching and the analytics switch.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "telemetry/channel.h"
#include "telemetry/queue_file.h"
#include "telemetry/telemetry.h"

namespace velloran_desktop::telemetry {

inline constexpr std::size_t kBatchSize = 20;   // a batch this big goes at once
inline constexpr std::size_t kMaxQueued = 500;  // kept after a failed batch

struct SenderSetup {
  std::shared_ptr<Channel> channel;
  std::shared_ptr<QueueFile> queue_file;  // shared with close()
  std::filesystem::path folder;           // empty: no files at all
  std::string version;
  std::string app;
  bool enabled = false;
  std::string session;
  std::chrono::steady_clock::time_point start;
  Intervals intervals;
};

// Whether a wake-up posts the queue: at once for a full batch, otherwise
// once `flush_after` has passed since the last batch.
bool should_flush(std::size_t queued, std::chrono::steady_clock::duration since_last_flush,
                  std::chrono::milliseconds flush_after);

// Runs until the channel closes or a close message arrives.
void run(SenderSetup setup);

}  // namespace velloran_desktop::telemetry
