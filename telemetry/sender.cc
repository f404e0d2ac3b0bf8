#include "telemetry/sender.h"

#include "desktop/main/api_base.h"
#include "telemetry/crash_report.h"
#include "telemetry/event_json.h"
#include "telemetry/files.h"
#include "telemetry/http_client.h"
#include "telemetry/install_id.h"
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
  std::filesystem::path queue_file() const { return setup_.folder / "telemetry-queue.jsonl"; }
  std::filesystem::path crash_file() const { return setup_.folder / "crash-pending.json"; }

  Event lifecycle_event(std::string name) const;
  // Posts the queue as one batch, keeping it in the queue file until the
  // server has taken it (2xx).
  void flush();
  void set_enabled(bool on);
  void upload_pending_crash();
  void drop_files();
  void write_queue_file();

  SenderSetup setup_;
  HttpClient* client_;
  std::string events_address_;
  std::string install_id_;
  bool enabled_;
  std::vector<Event> queue_;
};

uint64_t whole_millis(Clock::duration elapsed) {
  if (elapsed.count() < 0) return 0;
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

double fractional_millis(Clock::duration elapsed) {
  if (elapsed.count() < 0) return 0;
  return std::chrono::duration<double, std::milli>(elapsed).count();
}

Event Sender::lifecycle_event(std::string name) const {
  return Event{std::move(name), std::nullopt, setup_.session, whole_millis(Clock::now() - setup_.start)};
}

void Sender::take_over_last_run() {
  if (!has_folder()) return;
  if (enabled_) {
    if (auto text = read_file(queue_file())) {
      for (Event& event : parse_queue_file(*text)) queue_.push_back(std::move(event));
    }
    upload_pending_crash();
  }
  remove_file(queue_file());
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
  if (client_->post_json(api_base() + "/api/crash", body)) remove_file(crash_file());
}

// A request may take the whole time-out, and the program ends 400 ms after
// it asked for the last batch, whatever this thread is doing: so the queue
// is on disk before every batch goes, and leaves the disk only once the
// server has taken it.
void Sender::flush() {
  if (queue_.empty() || !enabled_) return;
  write_queue_file();
  auto status = client_->post_json(events_address_, batch_body(queue_, setup_.app, install_id_, setup_.version));
  if (status && *status >= 200 && *status <= 299) {
    queue_.clear();
    if (has_folder()) remove_file(queue_file());
    return;
  }
  if (queue_.size() > kMaxQueued) {
    queue_.erase(queue_.begin(), queue_.end() - kMaxQueued);
    write_queue_file();
  }
}

void Sender::drop_files() {
  if (!has_folder()) return;
  remove_file(queue_file());
  remove_file(crash_file());
}

void Sender::set_enabled(bool on) {
  if (enabled_ == on) {
    if (!on) {
      queue_.clear();
      drop_files();
    }
    return;
  }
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
  for (;;) {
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

void Sender::write_queue_file() {
  if (!has_folder()) return;
  std::string lines;
  for (const Event& event : queue_) lines += event_queue_line(event) + "\n";
  write_file_atomically(queue_file(), lines);
}

void Sender::finish() {
  if (!enabled_) return;
  Event close = lifecycle_event("app_close");
  close.d = fractional_millis(Clock::now() - setup_.start);
  queue_.push_back(std::move(close));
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
