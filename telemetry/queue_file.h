// "telemetry-queue.jsonl", the events not yet sent, shared by the sender
// thread and the handle's close().
//
// The program ends 400 ms after close() whatever the sender thread is doing.
// When that thread is then waiting for a server, everything it holds is in
// the file and everything recorded since is still in the channel, so
// close() seals the file and writes the rest of the run into it itself;
// from then on the sender thread's writes and removals do nothing.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "telemetry/telemetry.h"

namespace velloran_desktop::telemetry {

// Every event as one line of the queue file, oldest first.
std::string queue_file_text(const std::vector<Event>& events);

class QueueFile {
 public:
  // `folder` empty: there is no file. `enabled`: analytics at start.
  QueueFile(const std::filesystem::path& folder, bool enabled);
  QueueFile(const QueueFile&) = delete;
  QueueFile& operator=(const QueueFile&) = delete;

  // The sender thread's side.
  std::optional<std::string> read() const;
  void write(const std::vector<Event>& queue);
  void remove();
  // Analytics as the sender thread follows it; switched off before the
  // batch that ends with "analytics_off" goes, since its events are dropped.
  void set_enabled(bool on);
  // Around every request the sender thread makes; it writes what it holds
  // before the request begins.
  void request_begins();
  void request_ended();
  // The sender thread is about to write the file for the last time, with
  // "app_close"; false when close() has sealed the file already.
  bool begin_finish();
  bool sealed() const;

  // close()'s side. When the sender thread is waiting for a server (and not
  // in its last batch), seals the file and returns what the thread left:
  // whether analytics was on for it and, if so, the file's text. Nothing
  // otherwise (or when sealed already): the thread writes the file itself.
  struct Left {
    bool enabled;
    std::string text;
  };
  std::optional<Left> seal();
  // After seal(): the file's new text; an empty text removes the file.
  void write_sealed(const std::string& text);

 private:
  enum class Stage { kWorking, kWaitingForServer, kFinishing };

  void replace(const std::string& text);

  const std::filesystem::path path_;  // empty: no file
  mutable std::mutex mu_;
  bool enabled_;
  Stage stage_ = Stage::kWorking;
  bool sealed_ = false;
};

}  // namespace velloran_desktop::telemetry
