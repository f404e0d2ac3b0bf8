/*
 * Builds one page of a job's segments from the worker's live-job map and turns it into JSON.
 * job_preview copies the job's fields and the requested segments while holding the map's mutex,
 * after clamping the range to the segments present; to_json then writes the page, with null for
 * any absent label or translation.
 */
#include "desktop/main/job_preview.h"

#include <algorithm>

namespace velloran_desktop::worker {
namespace {

// The kind's wire name; every value above 3 is a cue.
std::string kind_name(velloran_core::doc::SegmentKind kind) {
  // Wire names are looked up only for the first four values; every higher value maps to "cue".
  if (static_cast<unsigned>(kind) > 3) return "cue";
  return std::string(velloran_core::doc::wire_name(kind));
}

}  // namespace

platform::Result<PreviewPage, std::string> job_preview(const LiveJobs& live, std::uint64_t id,
                                                       std::uint64_t from, std::uint64_t count) {
  std::lock_guard lock(live.mutex);
  auto it = live.jobs.find(id);
  if (it == live.jobs.end()) return platform::fail(std::string("no such job"));
  const LiveJob& job = it->second;

  // count comes from the frontend as any 64-bit number: compare against the
  // room left instead of adding it to the start.
  const std::uint64_t total = job.segments.size();
  const std::uint64_t start = std::min(from, total);
  // Example with 25 segments: from 10 and count 2^64-1 give start 10 and end 25; count 0 still
  // yields one segment; from 40 clamps start to 25 and yields an empty page.
  const std::uint64_t end = start + std::min(std::max<std::uint64_t>(count, 1), total - start);

  PreviewPage page;
  page.name = job.name;
  page.to = job.to;
  page.state = std::string(job.state);
  page.total = total;
  page.done = job.done;
  page.from = start;
  for (std::uint64_t i = start; i < end; ++i) {
    const auto& segment = job.segments[i];
    // translations and kept are read at the segment's index, so each is relied on to hold at least
    // as many entries as segments.
    page.segments.push_back({i, kind_name(segment.kind),
                             segment.label, segment.text, job.translations[i], job.kept[i]});
  }
  return page;
}

nlohmann::ordered_json to_json(const PreviewPage& page) {
  nlohmann::ordered_json segments = nlohmann::ordered_json::array();
  for (const PreviewSeg& seg : page.segments) {
    nlohmann::ordered_json json;
    json["index"] = seg.index;
    json["kind"] = seg.kind;
    json["label"] = seg.label ? nlohmann::ordered_json(*seg.label) : nullptr;
    json["source"] = seg.source;
    json["translated"] = seg.translated ? nlohmann::ordered_json(*seg.translated) : nullptr;
    json["kept"] = seg.kept;
    segments.push_back(std::move(json));
  }
  nlohmann::ordered_json json;
  json["name"] = page.name;
  json["to"] = page.to;
  json["state"] = page.state;
  json["total"] = page.total;
  json["done"] = page.done;
  json["from"] = page.from;
  json["segments"] = std::move(segments);
  return json;
}

}  // namespace velloran_desktop::worker
