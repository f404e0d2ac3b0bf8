// The channel from the handles to the sender thread: unbounded, many
// senders, one receiver, with a receive that gives up at a deadline.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <variant>

#include "telemetry/telemetry.h"

namespace velloran_desktop::telemetry {

struct AnalyticsMsg {
  bool enabled;
};
struct CloseMsg {};
using Msg = std::variant<Event, AnalyticsMsg, CloseMsg>;

class Channel {
 public:
  // Queues the message; false when the receiver has gone.
  bool send(Msg msg);

  enum class Wait { kMessage, kTimeout, kClosed };
  // Waits for the next message until `deadline`; kClosed once every sender
  // has gone and nothing is left to read. The sender thread is the one
  // receiver, except that close() takes what is left when it takes the
  // queue file over; receiving is safe from any thread.
  Wait receive(std::chrono::steady_clock::time_point deadline, Msg* msg);

  // Called when the last handle goes: the receiver sees kClosed.
  void close_senders();
  // Called when the receiver ends: later sends fail.
  void close_receiver();

 private:
  std::mutex mu_;
  std::condition_variable ready_;
  std::deque<Msg> messages_;
  bool senders_gone_ = false;
  bool receiver_gone_ = false;
};

}  // namespace velloran_desktop::telemetry
