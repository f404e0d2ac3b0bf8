/*
 * QueueFile guards its stage and sealed flag with one mutex. The sender thread moves the stage to
 * waiting-for-server and back around each request, and to finishing before its last write. close()
 * may seal the file only while the thread is waiting, and after that only write_sealed changes the
 * file.
 */
#include "telemetry/queue_file.h"

#include "telemetry/event_json.h"
#include "telemetry/files.h"

namespace velloran_desktop::telemetry {

std::string queue_file_text(const std::vector<Event>& events) {
  std::string lines;
  for (const Event& event : events) lines += event_queue_line(event) + "\n";
  return lines;
}

QueueFile::QueueFile(const std::filesystem::path& folder, bool enabled)
    : path_(folder.empty() ? std::filesystem::path() : folder / "telemetry-queue.jsonl"), enabled_(enabled) {}

std::optional<std::string> QueueFile::read() const {
  // Takes no lock, since it uses only the constant path.
  if (path_.empty()) return std::nullopt;
  return read_file(path_);
}

void QueueFile::write(const std::vector<Event>& queue) {
  std::lock_guard lock(mu_);
  // The whole queue replaces the file; an empty queue gives empty text, which removes the file.
  if (!sealed_) replace(queue_file_text(queue));
}

void QueueFile::remove() {
  std::lock_guard lock(mu_);
  if (!sealed_) replace("");
}

void QueueFile::set_enabled(bool on) {
  std::lock_guard lock(mu_);
  enabled_ = on;
}

void QueueFile::request_begins() {
  std::lock_guard lock(mu_);
  // Moves only from kWorking, so after begin_finish the stage stays kFinishing through the last
  // batch's request and seal() cannot take the file then.
  if (stage_ == Stage::kWorking) stage_ = Stage::kWaitingForServer;
}

void QueueFile::request_ended() {
  std::lock_guard lock(mu_);
  if (stage_ == Stage::kWaitingForServer) stage_ = Stage::kWorking;
}

bool QueueFile::begin_finish() {
  std::lock_guard lock(mu_);
  if (sealed_) return false;
  stage_ = Stage::kFinishing;
  return true;
}

bool QueueFile::sealed() const {
  std::lock_guard lock(mu_);
  return sealed_;
}

std::optional<QueueFile::Left> QueueFile::seal() {
  std::lock_guard lock(mu_);
  if (path_.empty() || sealed_ || stage_ != Stage::kWaitingForServer) return std::nullopt;
  sealed_ = true;
  // With analytics off, the thread's events are dropped, so the file is not read.
  if (!enabled_) return Left{false, ""};
  return Left{true, read_file(path_).value_or("")};
}

void QueueFile::write_sealed(const std::string& text) {
  std::lock_guard lock(mu_);
  // There is no sealed_ check here, because this is the write close() makes after sealing.
  replace(text);
}

void QueueFile::replace(const std::string& text) {
  if (path_.empty()) return;
  if (text.empty()) {
    remove_file(path_);
  } else {
    write_file_atomically(path_, text);
  }
}

}  // namespace velloran_desktop::telemetry
