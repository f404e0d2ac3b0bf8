#include "telemetry/sender.h"

#include "desktop/main/api_base.h"
#include "telemetry/crash_report.h"
#include "telemetry/event_json.h"
#include "telemetry/files.h"
#include "telemetry/http_client.h"
#include "telemetry/install_id.h"
#include "telemetry/lifecycle_event.h"
#include "telemetry/queue_file.h"
#include "telemetry/thread_name.h"

namespace velloran_desktop::telemetry {

namespace {

using Clock = std::chrono::steady_clock;

class Sender {
 public:
  Sender(SenderSetup setup, HttpClient* client)
      : setup_(std::move(setup)),
        client_(client),
        events_address_(api_base() + "/api/telemetry"),
        install_id_(load_or_make_install_id(setup_.folder)),
        enabled_(setup_.enabled) {}

  void take_over_last_run();
  void loop();
  void finish();

 private:
  bool has_folder() const { return !setup_.folder.empty(); }
  std::filesystem::path crash_file() const { return setup_.folder / "crash-pending.json"; }
  QueueFile& queue_file() { return *setup_.queue_file; }

  Event lifecycle_event(std::string name) const {
    return telemetry::lifecycle_event(std::move(name), setup_.session, setup_.start);
  }
  // Every request, so that close() knows when this thread waits for a server.
  std::optional<long> post(const std::string& address, const std::string& body);
  // Posts the queue as one batch, keeping it in the queue file until the
  // server has taken it (2xx).
  void flush();
  void set_enabled(bool on);
  void upload_pending_crash();
  void drop_files();

  SenderSetup setup_;
  HttpClient* client_;
  std::string events_address_;
  std::string install_id_;
  bool enabled_;
  std::vector<Event> queue_;
};

std::optional<long> Sender::post(const std::string& address, const std::string& body) {
  queue_file().request_begins();
  auto status = client_->post_json(address, body);
  queue_file().request_ended();
  return status;
}

// The last run's events stay in the queue file until a batch with them is
// taken, so that a crash or a kill before the first batch loses none. The
// file is written again in its own form, without the lines that did not
// parse.
void Sender::take_over_last_run() {
  if (!has_folder()) return;
  if (!enabled_) {
    queue_file().remove();
    return;
  }
  if (auto text = queue_file().read()) {
    for (Event& event : parse_queue_file(*text)) queue_.push_back(std::move(event));
    queue_file().write(queue_);
  }
  upload_pending_crash();
}

void Sender::upload_pending_crash() {
  auto text = read_file(crash_file());
  if (!text) return;
  auto report = parse_crash_report(*text);
  if (!report) {
    remove_file(crash_file());
    return;
  }
  std::string body = crash_body(*report, setup_.app, install_id_, setup_.version);
  // Any answer, an error status included, means the server has seen it.
  if (post(api_base() + "/api/crash", body)) remove_file(crash_file());
}

// A request may take the whole time-out, and the program ends 400 ms after
// it asked for the last batch, whatever this thread is doing: so the queue
// is on disk before every batch goes, and leaves the disk only once the
// server has taken it. Meanwhile close() may take the file over (see
// queue_file.h).
void Sender::flush() {
  if (queue_.empty() || !enabled_) return;
  queue_file().write(queue_);
  auto status = post(events_address_, batch_body(queue_, setup_.app, install_id_, setup_.version));
  if (status && *status >= 200 && *status <= 299) {
    queue_.clear();
    queue_file().remove();
    return;
  }
  if (queue_.size() > kMaxQueued) {
    queue_.erase(queue_.begin(), queue_.end() - kMaxQueued);
    queue_file().write(queue_);
  }
}

void Sender::drop_files() {
  queue_file().remove();
  if (has_folder()) remove_file(crash_file());
}

void Sender::set_enabled(bool on) {
  if (enabled_ == on) {
    if (!on) {
      queue_.clear();
      drop_files();
    }
    return;
  }
  queue_file().set_enabled(on);
  if (on) {
    queue_.push_back(lifecycle_event("analytics_on"));
    enabled_ = true;
    return;
  }
  queue_.push_back(lifecycle_event("analytics_off"));
  flush();
  enabled_ = false;
  queue_.clear();
  drop_files();
}

void Sender::loop() {
  auto last_flush = Clock::now();
  // Once close() has sealed the queue file, the rest of the run is its.
  while (!queue_file().sealed()) {
    Msg msg;
    Channel::Wait wait = setup_.channel->receive(Clock::now() + setup_.intervals.wake, &msg);
    if (wait == Channel::Wait::kClosed || std::holds_alternative<CloseMsg>(msg)) return;
    if (wait == Channel::Wait::kMessage) {
      if (auto* event = std::get_if<Event>(&msg)) {
        if (enabled_) queue_.push_back(std::move(*event));
      } else if (auto* analytics = std::get_if<AnalyticsMsg>(&msg)) {
        set_enabled(analytics->enabled);
      }
    }
    if (should_flush(queue_.size(), Clock::now() - last_flush, setup_.intervals.flush_after)) {
      flush();
      last_flush = Clock::now();
    }
  }
}

void Sender::finish() {
  if (!queue_file().begin_finish() || !enabled_) return;
  queue_.push_back(app_close_event(setup_.session, setup_.start));
  flush();
}

}  // namespace

bool should_flush(std::size_t queued, Clock::duration since_last_flush, std::chrono::milliseconds flush_after) {
  if (queued >= kBatchSize) return true;
  return queued > 0 && since_last_flush >= flush_after;
}

void run(SenderSetup setup) {
  enter_thread("telemetry");
  std::shared_ptr<Channel> channel = setup.channel;
  {
    HttpClient client(setup.intervals.request_timeout);
    if (client.ok()) {
      Sender sender(std::move(setup), &client);
      sender.take_over_last_run();
      sender.loop();
      sender.finish();
    }
  }
  channel->close_receiver();
}

}  // namespace velloran_desktop::telemetry
