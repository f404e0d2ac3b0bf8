// Pages of a file job's segments, source beside translation, for the
// Preview view: built from the worker's live-job record while the job runs
// and after it ended.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "desktop/worker/live_job.h"
#include "platform/result.h"

namespace velloran_desktop::worker {

struct PreviewSeg {
  std::uint64_t index;
  std::string kind;  // "paragraph", "heading", "listItem", "tableCell", "cue"
  std::optional<std::string> label;
  std::string source;
  std::optional<std::string> translated;  // null while the segment is not final
  bool kept = false;
};

struct PreviewPage {
  std::string name;
  std::string to;
  std::string state;  // "working", "done", "cancelled", "error"
  std::uint64_t total = 0;
  std::uint64_t done = 0;
  std::uint64_t from = 0;  // the first segment's index, clamped to total
  std::vector<PreviewSeg> segments;
};

// The segments from `from` on, at most max(count, 1) of them, or "no such
// job" when the map holds no record for the id.
platform::Result<PreviewPage, std::string> job_preview(const LiveJobs& live, std::uint64_t id,
                                                       std::uint64_t from, std::uint64_t count);

// The JSON keys follow the fields' order.
nlohmann::ordered_json to_json(const PreviewPage& page);

}  // namespace velloran_desktop::worker
