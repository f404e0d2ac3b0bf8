// The translation worker: one background thread that owns the engine, the
// model and the session, reached only through this handle.
//
// The thread is started by the first file or quick command and again by the
// first one after it ended. Every command that a send accepted is served, in
// the order in which its send took the sender lock: when the thread is about
// to end (after an unload, a failed engine set-up or the end of the channel)
// it reports "idle" and then, under the sender lock, looks at its channel. If
// nothing is queued it empties the handle's sender and ends, so that the next
// send starts a new thread; if commands arrived meanwhile it keeps the
// channel and serves them with a fresh engine set-up, just as a new thread
// would. Either way no accepted command is dropped and none overtakes
// another.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "desktop/events/event_sink.h"
#include "desktop/worker/channel.h"
#include "desktop/worker/command.h"
#include "desktop/worker/live_job.h"
#include "desktop/worker/status.h"
#include "platform/result.h"

namespace velloran_desktop::worker {

// What the worker reports to: the frontend's events and the usage
// statistics. A worker thread holds its own copy.
struct Context {
  std::shared_ptr<EventSink> events;
  // Records a finished file job with its duration in milliseconds (the
  // program passes telemetry's track_dur, which records "translate_run").
  // May be empty.
  std::function<void(double ms)> track_dur;
};

// The sending end of the running thread's channel, if any.
struct SenderSlot {
  std::mutex mutex;
  std::optional<CommandSender> sender;
};

class Handle {
 public:
  explicit Handle(Context context);
  // Closes the channel: a running thread serves what is queued and ends.
  ~Handle();
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  // Hands the worker a command, starting its thread for a file or quick
  // command when none runs. Reload and unload with no thread running are
  // dropped. Fails only with "translation worker did not start".
  platform::Result<void, std::string> send(Cmd cmd);

  // cancel_job: the file job with this id stops at its next progress report.
  void cancel_job(std::uint64_t id) { cancel->store(id); }
  // forget_job: drops the job's record; the job itself goes on.
  void forget_job(std::uint64_t id);

  // Shared with the running thread; these outlive any one thread.
  const std::shared_ptr<SenderSlot> sender;
  const std::shared_ptr<SharedStatus> status;
  const std::shared_ptr<std::atomic<std::uint64_t>> cancel;
  const std::shared_ptr<LiveJobs> live;

 private:
  bool spawn_thread(CommandReceiver receiver);

  Context context_;
};

}  // namespace velloran_desktop::worker
