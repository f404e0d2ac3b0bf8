// One engine session of the worker thread: the engine set-up, then the
// command loop until a reload, an unload or the end of the channel.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "desktop/worker/channel.h"
#include "desktop/worker/handle.h"
#include "desktop/worker/live_job.h"
#include "desktop/worker/status.h"

namespace velloran_desktop::worker {

// The values a worker thread shares with its handle.
struct Shared {
  std::shared_ptr<SenderSlot> sender;
  std::shared_ptr<SharedStatus> status;
  std::shared_ptr<std::atomic<std::uint64_t>> cancel;
  std::shared_ptr<LiveJobs> live;
};

// Returns false when a reload asks for a fresh session, true when the thread
// is to end (unload, failed set-up, closed channel).
bool serve(const Context& context, CommandReceiver& receiver, const Shared& shared);

// Answers every command queued at this moment with the error, without
// waiting: file jobs with "job:result", quick texts with "quick:result";
// reload and unload are dropped.
void drain_with_error(const Context& context, CommandReceiver& receiver, const std::string& error);

}  // namespace velloran_desktop::worker
