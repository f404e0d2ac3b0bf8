#include "telemetry/unsent_at_close.h"

#include <vector>

#include "telemetry/crash_paths.h"
#include "telemetry/files.h"
#include "telemetry/lifecycle_event.h"

namespace velloran_desktop::telemetry {

void keep_unsent_at_close(Channel& channel, QueueFile& queue_file, const std::string& session,
                          std::chrono::steady_clock::time_point start) {
  std::optional<QueueFile::Left> left = queue_file.seal();
  if (!left) return;
  bool enabled = left->enabled;
  // The text stays as the thread (or the last run) wrote it.
  std::string text = left->text;
  if (!text.empty() && text.back() != '\n') text += '\n';
  // A thread that waits for a server with analytics off is posting the
  // batch that ends with "analytics_off"; it would drop the file and the
  // pending report next.
  bool opted_out = !enabled;
  std::vector<Event> events;
  Msg msg;
  // Safe beside the thread: the channel has its own lock, and once its
  // request ends the thread sees the seal before it receives again.
  while (channel.receive(std::chrono::steady_clock::now(), &msg) == Channel::Wait::kMessage &&
         !std::holds_alternative<CloseMsg>(msg)) {
    if (auto* event = std::get_if<Event>(&msg)) {
      if (enabled) events.push_back(std::move(*event));
    } else if (auto* analytics = std::get_if<AnalyticsMsg>(&msg)) {
      if (!analytics->enabled) {
        opted_out = true;
        text.clear();
        events.clear();
      } else if (!enabled) {
        events.push_back(lifecycle_event("analytics_on", session, start));
      }
      enabled = analytics->enabled;
    }
  }
  if (enabled) events.push_back(app_close_event(session, start));
  queue_file.write_sealed(text + queue_file_text(events));
  // As the thread does on an opt-out, wherever it was, the pending report
  // goes too.
  if (opted_out && crash_paths() != nullptr) remove_file(crash_paths()->report);
}

}  // namespace velloran_desktop::telemetry
