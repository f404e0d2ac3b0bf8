/*
 * Implements the channel as one Queue shared by both ends through shared_ptr. Senders push under
 * its mutex and wake the receiver through `arrived`, and the receiver waits on the same condition
 * variable. Every CommandSender that holds the queue is counted in `senders`; when that count
 * reaches zero the receiver's wait ends. Dropping the receiver clears `receiver_alive`, and from
 * then on every send hands its command back.
 */
#include "desktop/worker/channel.h"

namespace velloran_desktop::worker {

struct CommandSender::Queue {
  std::mutex mutex;
  std::condition_variable arrived;
  std::deque<Cmd> commands;
  // Counts the senders that hold this queue. A moved-from sender has a null queue_, and its
  // release returns early, so moves leave the count unchanged.
  std::size_t senders = 0;
  bool receiver_alive = true;
};

std::pair<CommandSender, CommandReceiver> make_channel() {
  auto queue = std::make_shared<CommandSender::Queue>();
  return {CommandSender(queue), CommandReceiver(queue)};
}

CommandSender::CommandSender(std::shared_ptr<Queue> queue) : queue_(std::move(queue)) {
  std::lock_guard lock(queue_->mutex);
  ++queue_->senders;
}

CommandSender::CommandSender(const CommandSender& other) : CommandSender(other.queue_) {}

CommandSender& CommandSender::operator=(const CommandSender& other) {
  // Builds a temporary copy, which counts itself on the other queue, and then move-assigns it. The
  // old queue is released only after the new one is counted, and the temporary's destructor then
  // finds a null queue.
  if (this != &other) *this = CommandSender(other);
  return *this;
}

CommandSender& CommandSender::operator=(CommandSender&& other) noexcept {
  if (this != &other) {
    release();
    queue_ = std::move(other.queue_);
  }
  return *this;
}

CommandSender::~CommandSender() { release(); }

void CommandSender::release() {
  if (!queue_) return;
  bool closed;
  {
    std::lock_guard lock(queue_->mutex);
    closed = --queue_->senders == 0;
  }
  // Only the release that takes the count to zero wakes the receiver, and it does so after the
  // lock is dropped; later sends through other senders are not possible because none are left.
  if (closed) queue_->arrived.notify_all();
  queue_.reset();
}

std::optional<Cmd> CommandSender::send(Cmd cmd) const {
  {
    std::lock_guard lock(queue_->mutex);
    if (!queue_->receiver_alive) return cmd;
    queue_->commands.push_back(std::move(cmd));
  }
  queue_->arrived.notify_one();
  return std::nullopt;
}

CommandReceiver::CommandReceiver(std::shared_ptr<CommandSender::Queue> queue)
    : queue_(std::move(queue)) {}

CommandReceiver& CommandReceiver::operator=(CommandReceiver&& other) noexcept {
  if (this != &other) {
    release();
    queue_ = std::move(other.queue_);
  }
  return *this;
}

CommandReceiver::~CommandReceiver() { release(); }

void CommandReceiver::release() {
  if (!queue_) return;
  // The queued commands are swapped out under the lock and destroyed when `dropped` leaves scope,
  // after the mutex is released.
  std::deque<Cmd> dropped;
  {
    std::lock_guard lock(queue_->mutex);
    queue_->receiver_alive = false;
    dropped.swap(queue_->commands);
  }
  queue_.reset();
}

std::optional<Cmd> CommandReceiver::recv() {
  std::unique_lock lock(queue_->mutex);
  // The wait ends when a command is queued or no sender remains, so commands already queued are
  // still handed out after the last sender is gone.
  queue_->arrived.wait(lock, [&] { return !queue_->commands.empty() || queue_->senders == 0; });
  if (queue_->commands.empty()) return std::nullopt;
  Cmd cmd = std::move(queue_->commands.front());
  queue_->commands.pop_front();
  return cmd;
}

std::optional<Cmd> CommandReceiver::try_recv() {
  std::lock_guard lock(queue_->mutex);
  if (queue_->commands.empty()) return std::nullopt;
  Cmd cmd = std::move(queue_->commands.front());
  queue_->commands.pop_front();
  return cmd;
}

bool CommandReceiver::drop_leading(bool (*drop)(const Cmd&)) {
  std::lock_guard lock(queue_->mutex);
  while (!queue_->commands.empty() && drop(queue_->commands.front())) queue_->commands.pop_front();
  // Emptiness is checked under the same lock as the drops, so no send can slip in between.
  return queue_->commands.empty();
}

}  // namespace velloran_desktop::worker
