// The payloads of the worker's job events, with their keys in wire order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace velloran_desktop::worker {

// "job:progress".
struct ProgressEvent {
  std::uint64_t id;
  std::uint64_t done;
  std::uint64_t total;
  std::uint64_t elapsedMs;
  std::optional<std::uint64_t> etaMs;  // null while no estimate is possible
};

// The "result" of a successful "job:result".
struct JobResult {
  std::string outPath;
  std::string suggestedName;
  std::uint64_t segments;
  std::vector<std::uint64_t> keptOriginal;  // ascending
  std::uint64_t elapsedMs;
};

// "job:result": done (ok, result), cancelled (cancelled) or failed (error).
struct ResultEvent {
  std::uint64_t id;
  bool ok = false;
  bool cancelled = false;
  std::optional<JobResult> result;
  std::optional<std::string> error;

  static ResultEvent done(std::uint64_t id, JobResult result);
  static ResultEvent cancelled_job(std::uint64_t id);
  static ResultEvent failed(std::uint64_t id, std::string error);
};

// "quick:result".
struct QuickEvent {
  std::uint64_t id;
  bool ok = false;
  std::optional<std::string> text;
  std::optional<std::string> error;

  static QuickEvent translated(std::uint64_t id, std::string text);
  static QuickEvent failed(std::uint64_t id, std::string error);
};

nlohmann::ordered_json to_json(const ProgressEvent& event);
nlohmann::ordered_json to_json(const JobResult& result);
nlohmann::ordered_json to_json(const ResultEvent& event);
nlohmann::ordered_json to_json(const QuickEvent& event);
// "job:start": {"id"}.
nlohmann::ordered_json job_start_json(std::uint64_t id);

}  // namespace velloran_desktop::worker
