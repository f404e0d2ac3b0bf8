/*
 * Builds the JSON payloads of the worker's job events. Keys are inserted in wire order, which
 * `ordered_json` keeps. The factory functions pair the `ok` and `cancelled` flags with exactly one
 * of result, error or neither. Absent optionals become JSON null, so each payload always carries
 * its full key set.
 */
#include "desktop/worker/events.h"

namespace velloran_desktop::worker {
namespace {

// An absent value becomes an explicit null rather than a missing key, so consumers always see the
// same keys.
template <class T>
nlohmann::ordered_json or_null(const std::optional<T>& value) {
  return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

}  // namespace

ResultEvent ResultEvent::done(std::uint64_t id, JobResult result) {
  // Success: `ok` set and a result, with no error.
  return {id, true, false, std::move(result), std::nullopt};
}

ResultEvent ResultEvent::cancelled_job(std::uint64_t id) {
  // Cancellation carries neither result nor error; the `cancelled` flag alone tells it apart from
  // a failure.
  return {id, false, true, std::nullopt, std::nullopt};
}

ResultEvent ResultEvent::failed(std::uint64_t id, std::string error) {
  return {id, false, false, std::nullopt, std::move(error)};
}

QuickEvent QuickEvent::translated(std::uint64_t id, std::string text) {
  return {id, true, std::move(text), std::nullopt};
}

QuickEvent QuickEvent::failed(std::uint64_t id, std::string error) {
  return {id, false, std::nullopt, std::move(error)};
}

nlohmann::ordered_json to_json(const ProgressEvent& event) {
  nlohmann::ordered_json json;
  json["id"] = event.id;
  json["done"] = event.done;
  json["total"] = event.total;
  json["elapsedMs"] = event.elapsedMs;
  json["etaMs"] = or_null(event.etaMs);
  return json;
}

nlohmann::ordered_json to_json(const JobResult& result) {
  nlohmann::ordered_json json;
  json["outPath"] = result.outPath;
  json["suggestedName"] = result.suggestedName;
  json["segments"] = result.segments;
  json["keptOriginal"] = result.keptOriginal;
  json["elapsedMs"] = result.elapsedMs;
  return json;
}

nlohmann::ordered_json to_json(const ResultEvent& event) {
  nlohmann::ordered_json json;
  json["id"] = event.id;
  json["ok"] = event.ok;
  json["cancelled"] = event.cancelled;
  // The result nests as its own object, keyed in `JobResult`'s order, or is null when the job did
  // not succeed.
  json["result"] = event.result ? to_json(*event.result) : nlohmann::ordered_json(nullptr);
  json["error"] = or_null(event.error);
  return json;
}

nlohmann::ordered_json to_json(const QuickEvent& event) {
  nlohmann::ordered_json json;
  json["id"] = event.id;
  json["ok"] = event.ok;
  json["text"] = or_null(event.text);
  json["error"] = or_null(event.error);
  return json;
}

// Carries only the id; the job's details arrive later with its progress and result.
nlohmann::ordered_json job_start_json(std::uint64_t id) {
  nlohmann::ordered_json json;
  json["id"] = id;
  return json;
}

}  // namespace velloran_desktop::worker
