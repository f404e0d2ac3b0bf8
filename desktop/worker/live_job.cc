/*
 * Builds and updates the per-job record the preview reads. `start` fills a record before it is
 * shared; `store` expects its caller to hold the `LiveJobs` mutex, while `finish_live` takes it
 * itself.
 */
#include "desktop/worker/live_job.h"

#include "platform/text.h"

namespace velloran_desktop::worker {

LiveJob LiveJob::start(std::string name, std::string to,
                       std::vector<velloran_core::doc::Segment> segments,
                       std::chrono::steady_clock::time_point started) {
  LiveJob job;
  job.name = std::move(name);
  job.to = std::move(to);
  // Counts characters, not bytes, so the ETA's done fraction is measured in text length.
  for (const auto& segment : segments) job.total_chars += platform::count_chars(segment.text);
  job.translations.resize(segments.size());
  job.kept.resize(segments.size(), false);
  job.segments = std::move(segments);
  job.started = started;
  return job;
}

void LiveJob::store(std::size_t index, const std::optional<std::string>& translation) {
  if (index >= segments.size()) return;
  const std::string& source = segments[index].text;
  // A non-empty entry marks a segment already counted: storing index 2 twice raises `done` and
  // `done_chars` only once.
  if (!translations[index]) {
    ++done;
    done_chars += platform::count_chars(source);
  }
  kept[index] = !translation;
  // A kept segment stores its source text, so the preview always has text for a final segment.
  translations[index] = translation ? *translation : source;
}

void finish_live(LiveJobs& live, std::uint64_t id, std::string_view state) {
  std::lock_guard lock(live.mutex);
  auto it = live.jobs.find(id);
  if (it != live.jobs.end()) it->second.state = state;
}

}  // namespace velloran_desktop::worker
