// Anonymous usage events for the desktop program. A handle records events
// into a channel; one background thread, "telemetry", batches them, keeps
// unsent ones on disk and posts them to the vendor API server. Recording
// never blocks on the network and never fails for the caller.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace velloran_desktop::telemetry {

// One usage event. Absent fields are left out of its JSON form.
struct Event {
  std::string e;                // event name
  std::optional<double> d;      // duration in milliseconds
  std::optional<std::string> s; // session id of the recording process
  std::optional<uint64_t> t;    // milliseconds from the handle's start

  bool operator==(const Event&) const = default;
};

// The sender thread's timing. Only tests change it.
struct Intervals {
  std::chrono::milliseconds wake{5000};            // longest wait for a message
  std::chrono::milliseconds flush_after{30000};    // a smaller batch waits this long
  std::chrono::milliseconds request_timeout{10000};// whole-request limit of a POST
  std::chrono::milliseconds close_wait{400};       // how long close() lets the thread finish
};

class Channel;

class Telemetry {
 public:
  // A handle that records nothing (for state built before telemetry starts).
  Telemetry() = default;

  // Checks the opt-out marker "no_analytics.txt" (beside the executable,
  // then in `config_folder`), installs the crash hook once per process and
  // starts the sender thread. `config_folder` empty means there is no app
  // configuration folder: nothing is then written to disk. `analytics` is
  // the settings' switch; absent counts as on. Never fails.
  static Telemetry start(std::filesystem::path config_folder, std::string version,
                         std::optional<bool> analytics, Intervals intervals = {});

  // The event `name` with this process's session id and the time since start.
  Event event(std::string name, std::optional<double> ms) const;

  // Records the event `name` without a duration.
  void track(std::string_view name) const;
  // Records "translate_run" with the job's duration in milliseconds.
  void track_dur(double ms) const;
  // Follows the settings' analytics switch; the crash hook sees the new state
  // before the sender thread does.
  void set_analytics(std::optional<bool> analytics) const;
  // Asks the sender thread to post its last batch, then waits briefly for it.
  // The program ends right after; if the thread is still waiting for a
  // server then, close() writes what is left unsent to the queue file.
  void close() const;

  // The session id: 16 lower-case hexadecimal digits, new for every start.
  const std::string& session() const;

 private:
  // The handles' end of the channel; closes it when the last copy goes.
  struct SendingEnd;

  std::shared_ptr<SendingEnd> sender_;
  std::chrono::steady_clock::time_point start_{};
  std::shared_ptr<const std::string> session_;
  std::chrono::milliseconds close_wait_{0};
};

}  // namespace velloran_desktop::telemetry
