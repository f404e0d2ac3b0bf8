/*
 * start() decides whether analytics is on from the marker files and the switch, sets the crash
 * hook's global state, then builds a channel and a queue file shared by the handle and a detached
 * sender thread. Copies of a handle share one SendingEnd and one session string. track, track_dur
 * and set_analytics only post messages into the channel. close() posts CloseMsg, sleeps for
 * close_wait and then hands what is left to keep_unsent_at_close.
 */
#include "telemetry/telemetry.h"

#include <system_error>
#include <thread>

#include "platform/platform.h"
#include "telemetry/channel.h"
#include "telemetry/crash_hook.h"
#include "telemetry/crash_paths.h"
#include "telemetry/debug_information.h"
#include "telemetry/http_client.h"
#include "telemetry/process_state.h"
#include "telemetry/queue_file.h"
#include "telemetry/random_hex.h"
#include "telemetry/sender.h"
#include "telemetry/unsent_at_close.h"

namespace velloran_desktop::telemetry {

struct Telemetry::SendingEnd {
  SendingEnd(std::shared_ptr<Channel> c, std::shared_ptr<QueueFile> q)
      : channel(std::move(c)), queue_file(std::move(q)) {}
  // Runs when the last handle copy is destroyed; closing the senders is how the channel closes,
  // one of run's two ways to end.
  ~SendingEnd() { channel->close_senders(); }
  SendingEnd(const SendingEnd&) = delete;
  SendingEnd& operator=(const SendingEnd&) = delete;

  std::shared_ptr<Channel> channel;
  std::shared_ptr<QueueFile> queue_file;  // close() takes it over from a thread that waits for a server
};

namespace {

// Any file type counts, a dangling symlink too, since symlink_status does not follow links; an
// error while checking counts as no marker, and an empty folder is never checked.
bool marker_exists(const std::filesystem::path& folder) {
  std::error_code ec;
  return !folder.empty() &&
         std::filesystem::symlink_status(folder / "no_analytics.txt", ec).type() !=
             std::filesystem::file_type::not_found &&
         !ec;
}

bool opted_out_by_marker(const std::filesystem::path& config_folder) {
  // The marker beside the executable is checked first; without an executable path only the config
  // folder is checked.
  if (auto exe = platform::executable_path(); exe && marker_exists(exe->parent_path())) return true;
  return marker_exists(config_folder);
}

uint64_t millis_since(std::chrono::steady_clock::time_point start) {
  auto elapsed = std::chrono::steady_clock::now() - start;
  // A negative difference gives 0 rather than wrapping around in the unsigned cast.
  if (elapsed.count() < 0) return 0;
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

}  // namespace

Telemetry Telemetry::start(std::filesystem::path config_folder, std::string version,
                           std::optional<bool> analytics, Intervals intervals) {
  // Once set, g_opted_out also keeps set_analytics from switching analytics back on.
  if (opted_out_by_marker(config_folder)) g_opted_out.store(true);
  bool enabled = analytics.value_or(true) && !g_opted_out.load();
  // The crash folder is set only when set_telemetry_folder returns true.
  if (set_telemetry_folder(config_folder)) set_crash_folder(config_folder);
  g_enabled.store(enabled);
  install_crash_hook();
  // Reading the debug information costs tens of megabytes; with analytics
  // off no report is written, so it waits until analytics is switched on.
  if (enabled) prepare_backtraces();
  http_global_init();

  Telemetry handle;
  auto channel = std::make_shared<Channel>();
  auto queue_file = std::make_shared<QueueFile>(config_folder, enabled);
  handle.sender_ = std::make_shared<SendingEnd>(channel, queue_file);
  handle.start_ = std::chrono::steady_clock::now();
  handle.session_ = std::make_shared<const std::string>(random_hex(8));
  handle.close_wait_ = intervals.close_wait;

  SenderSetup setup{channel, queue_file,       std::move(config_folder), std::move(version), "translate",
                    enabled, *handle.session_, handle.start_,            intervals};
  // std::thread throws system_error when no thread can start; the receiver side is then closed and
  // the handle is still returned, so start never fails.
  try {
    std::thread(run, std::move(setup)).detach();
  } catch (const std::system_error&) {
    channel->close_receiver();
  }
  return handle;
}

Event Telemetry::event(std::string name, std::optional<double> ms) const {
  Event e{std::move(name), ms, std::nullopt, std::nullopt};
  // A default-built handle has no session, so its events carry none.
  if (session_) e.s = *session_;
  e.t = millis_since(start_);
  return e;
}

void Telemetry::track(std::string_view name) const {
  // A default-built handle has no sender_, so recording through it does nothing.
  if (sender_) sender_->channel->send(event(std::string(name), std::nullopt));
}

void Telemetry::track_dur(double ms) const {
  if (sender_) sender_->channel->send(event("translate_run", ms));
}

void Telemetry::set_analytics(std::optional<bool> analytics) const {
  // Same rule as in start: absent counts as on, and an opt-out marker wins.
  bool enabled = analytics.value_or(true) && !g_opted_out.load();
  g_enabled.store(enabled);
  if (enabled) prepare_backtraces();
  if (sender_) sender_->channel->send(AnalyticsMsg{enabled});
}

void Telemetry::close() const {
  if (!sender_) return;
  sender_->channel->send(CloseMsg{});
  // The thread is detached, so close waits a fixed time instead of joining it.
  std::this_thread::sleep_for(close_wait_);
  // The program ends now, whatever the thread is doing.
  keep_unsent_at_close(*sender_->channel, *sender_->queue_file, *session_, start_);
}

const std::string& Telemetry::session() const {
  // Default-built handles get a reference to this static empty string.
  static const std::string kNone;
  return session_ ? *session_ : kNone;
}

}  // namespace velloran_desktop::telemetry
