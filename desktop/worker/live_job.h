// The record of each file job that the preview reads while the job runs and
// after it ended, until forget_job removes it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/doc/segment.h"

namespace velloran_desktop::worker {

struct LiveJob {
  std::string name;  // the document's file name, "document" when the path has none
  std::string to;    // target language code
  std::vector<velloran_core::doc::Segment> segments;
  // Absent until the segment is final; then its translation, or its source
  // text when no reliable translation was produced.
  std::vector<std::optional<std::string>> translations;
  std::vector<bool> kept;  // the source text was kept for lack of a translation
  std::chrono::steady_clock::time_point started;
  std::string_view state = "working";  // then "done", "cancelled" or "error"
  std::size_t done = 0;                // segments reported final
  std::size_t total_chars = 0;         // characters of all segment texts
  std::size_t done_chars = 0;          // characters of the segments counted in done

  // A job over these segments with nothing translated yet.
  static LiveJob start(std::string name, std::string to,
                       std::vector<velloran_core::doc::Segment> segments,
                       std::chrono::steady_clock::time_point started);

  // Stores a segment's final result: its translation, or none to keep the
  // source text. A segment reported again replaces its entry without being
  // counted twice; an index past the end is ignored.
  void store(std::size_t index, const std::optional<std::string>& translation);
};

// The live jobs by id, shared by the worker thread, job_preview and forget_job.
struct LiveJobs {
  mutable std::mutex mutex;
  std::map<std::uint64_t, LiveJob> jobs;
};

// Sets the state of the job with that id, if it is still there.
void finish_live(LiveJobs& live, std::uint64_t id, std::string_view state);

}  // namespace velloran_desktop::worker
