/*
 * Implements the channel as a mutex-guarded deque with one condition variable. Senders notify
 * after unlocking, and receive drains queued messages before reporting kClosed, so nothing sent
 * before close_senders is lost.
 */
#include "telemetry/channel.h"

namespace velloran_desktop::telemetry {

bool Channel::send(Msg msg) {
  {
    std::lock_guard lock(mu_);
    if (receiver_gone_) return false;
    messages_.push_back(std::move(msg));
  }
  ready_.notify_one();
  return true;
}

Channel::Wait Channel::receive(std::chrono::steady_clock::time_point deadline, Msg* msg) {
  std::unique_lock lock(mu_);
  ready_.wait_until(lock, deadline, [&] { return !messages_.empty() || senders_gone_; });
  if (!messages_.empty()) {
    *msg = std::move(messages_.front());
    messages_.pop_front();
    return Wait::kMessage;
  }
  return senders_gone_ ? Wait::kClosed : Wait::kTimeout;
}

void Channel::close_senders() {
  {
    std::lock_guard lock(mu_);
    senders_gone_ = true;
  }
  ready_.notify_one();
}

void Channel::close_receiver() {
  std::lock_guard lock(mu_);
  receiver_gone_ = true;
  // Queued messages are dropped along with the receiver, since nothing will read them.
  messages_.clear();
}

}  // namespace velloran_desktop::telemetry
