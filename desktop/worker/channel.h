// The worker's command channel: an unbounded first-in, first-out queue with
// any number of senders and one receiver. A send fails only when the receiver
// is gone, and then gives the command back; the channel is closed for the
// receiver when the last sender is gone.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "desktop/worker/command.h"

namespace velloran_desktop::worker {

class CommandSender;
class CommandReceiver;

// A new channel's two ends.
std::pair<CommandSender, CommandReceiver> make_channel();

class CommandSender {
 public:
  CommandSender(const CommandSender& other);
  CommandSender& operator=(const CommandSender& other);
  CommandSender(CommandSender&& other) noexcept = default;
  CommandSender& operator=(CommandSender&& other) noexcept;
  ~CommandSender();

  // Queues the command; gives it back when the receiver is gone.
  std::optional<Cmd> send(Cmd cmd) const;

 private:
  struct Queue;
  friend std::pair<CommandSender, CommandReceiver> make_channel();
  friend class CommandReceiver;
  explicit CommandSender(std::shared_ptr<Queue> queue);
  void release();

  std::shared_ptr<Queue> queue_;
};

class CommandReceiver {
 public:
  CommandReceiver(CommandReceiver&& other) noexcept = default;
  CommandReceiver& operator=(CommandReceiver&& other) noexcept;
  CommandReceiver(const CommandReceiver&) = delete;
  CommandReceiver& operator=(const CommandReceiver&) = delete;
  // Dropping the receiver makes every later send fail; queued commands go
  // with it.
  ~CommandReceiver();

  // Waits for the next command; nothing when the channel is closed (no
  // sender left) and empty.
  std::optional<Cmd> recv();
  // The next command if one is queued, without waiting.
  std::optional<Cmd> try_recv();
  // Drops the queued commands from the front for as long as `drop` holds
  // for them; returns whether nothing is left queued.
  bool drop_leading(bool (*drop)(const Cmd&));

 private:
  friend std::pair<CommandSender, CommandReceiver> make_channel();
  explicit CommandReceiver(std::shared_ptr<CommandSender::Queue> queue);
  void release();

  std::shared_ptr<CommandSender::Queue> queue_;
};

}  // namespace velloran_desktop::worker
