// What close() keeps when the program is about to end while the sender
// thread still waits for a server: the queue file gets what the thread left
// in it, then the events still in the channel, then "app_close".
#pragma once

#include <chrono>
#include <string>

#include "telemetry/channel.h"
#include "telemetry/queue_file.h"

namespace velloran_desktop::telemetry {

// Does nothing unless the sender thread is waiting for a server (see
// QueueFile::seal). The channel's messages are taken up to the close
// message and followed as the thread would: an event is kept while
// analytics is on; switching analytics off drops everything before it and
// the pending crash report, switching it on again records "analytics_on".
// An opt-out whose batch the thread is still posting drops them alike.
void keep_unsent_at_close(Channel& channel, QueueFile& queue_file, const std::string& session,
                          std::chrono::steady_clock::time_point start);

}  // namespace velloran_desktop::telemetry
