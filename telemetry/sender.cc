#include "telemetry/sender.h"

namespace velloran_desktop::telemetry {

void run(SenderSetup setup) {
  Msg msg;
  while (setup.channel->receive(std::chrono::steady_clock::now() + setup.intervals.wake, &msg) !=
         Channel::Wait::kClosed) {
    if (std::holds_alternative<CloseMsg>(msg)) break;
  }
  setup.channel->close_receiver();
}

}  // namespace velloran_desktop::telemetry
