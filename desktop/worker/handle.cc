#include "desktop/worker/handle.h"

#include <cstdio>
#include <thread>
#include <variant>

#include "desktop/worker/exception_text.h"
#include "desktop/worker/serve.h"
#include "telemetry/thread_name.h"

namespace velloran_desktop::worker {
namespace {

constexpr std::string_view kDidNotStart = "translation worker did not start";

bool is_engine_command(const Cmd& cmd) {
  return std::holds_alternative<ReloadCmd>(cmd) || std::holds_alternative<UnloadCmd>(cmd);
}

// Engine sessions one after another until one ends the thread. Jobs turn
// their own failures into their results, so nothing should escape a session;
// should anything still do, it ends that session as an unload would (what it
// had loaded is released on the way out) instead of the program, and the
// thread goes on as after any last session.
void serve_sessions(const Context& context, CommandReceiver& receiver, const Shared& shared) {
  try {
    while (!serve(context, receiver, shared)) {
    }
  } catch (...) {
    std::fprintf(stderr, "[worker] an engine session ended on an error: %s\n", exception_text().c_str());
  }
}

// The thread body. serve() runs one engine session; a reload asks for the
// next at once. When a session ends the thread, "idle" is reported first, so
// that a thread started later always reports after it. Then, under the
// sender lock, which every send holds while it queues, the thread looks at
// what arrived meanwhile. Reloads and unloads at the front are dropped, as a
// send drops them when no thread runs. If nothing else is queued the thread
// empties the handle's sender and ends, so that the next send starts a new
// thread; otherwise it serves the queue, in order, with a fresh session on
// the same channel, just as a new thread would. So a command that the
// channel accepted is never dropped with it, and none overtakes another.
void run_thread(Context context, Shared shared, CommandReceiver receiver) {
  telemetry::enter_thread("worker");
  for (;;) {
    serve_sessions(context, receiver, shared);
    set_status(*context.events, *shared.status, "idle", std::nullopt, std::nullopt);
    std::lock_guard lock(shared.sender->mutex);
    if (receiver.drop_leading(is_engine_command)) {
      shared.sender->sender.reset();
      return;
    }
  }
}

}  // namespace

Handle::Handle(Context context)
    : sender(std::make_shared<SenderSlot>()),
      status(std::make_shared<SharedStatus>()),
      cancel(std::make_shared<std::atomic<std::uint64_t>>(0)),
      live(std::make_shared<LiveJobs>()),
      context_(std::move(context)) {}

Handle::~Handle() {
  std::lock_guard lock(sender->mutex);
  sender->sender.reset();
}

platform::Result<void, std::string> Handle::send(Cmd cmd) {
  std::lock_guard lock(sender->mutex);
  if (sender->sender) {
    std::optional<Cmd> returned = sender->sender->send(std::move(cmd));
    if (!returned) return {};
    // The thread has ended and dropped its receiver.
    cmd = std::move(*returned);
    sender->sender.reset();
  }
  if (is_engine_command(cmd)) return {};  // nothing loaded, nothing to reload or unload
  auto [tx, rx] = make_channel();
  // Queued before the thread starts, so the send cannot find it gone.
  (void)tx.send(std::move(cmd));
  if (!spawn_thread(std::move(rx))) return platform::fail(std::string(kDidNotStart));
  sender->sender = std::move(tx);
  return {};
}

void Handle::forget_job(std::uint64_t id) {
  std::lock_guard lock(live->mutex);
  live->jobs.erase(id);
}

bool Handle::spawn_thread(CommandReceiver receiver) {
  try {
    std::thread(run_thread, context_, Shared{sender, status, cancel, live}, std::move(receiver))
        .detach();
    return true;
  } catch (...) {  // the system refused the thread, or memory ran out
    return false;
  }
}

}  // namespace velloran_desktop::worker
