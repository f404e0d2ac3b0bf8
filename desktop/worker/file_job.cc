/*
 * Runs one file job on the worker thread. `run_file_job` emits "job:start", calls
 * `translate_document` and then emits exactly one "job:result", with status "working" before and
 * "ready" after. `translate_document` checks the target code, opens the document and records a
 * `LiveJob` under the live mutex. It then drives the pipeline with two callbacks: one reports
 * progress and checks the shared cancel id, and one stores each final segment into the live
 * record. It finally writes the translated copy into the job's own folder and sets the record's
 * end state.
 */
#include "desktop/worker/file_job.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "core/doc/document.h"
#include "core/mt/pipeline.h"
#include "desktop/worker/eta.h"
#include "desktop/worker/events.h"
#include "desktop/worker/exception_text.h"
#include "desktop/worker/output_name.h"
#include "platform/platform.h"

namespace velloran_desktop::worker {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kNoConfigFolder = "cannot resolve the app config directory";

std::uint64_t millis_since(Clock::time_point start) {
  const auto now = Clock::now();
  // Clamps to zero so the unsigned result cannot wrap if `now` precedes `start`.
  if (now < start) return 0;
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now - start).count());
}

// The job from the opened document on; its outcome as the "job:result" to
// emit. Errors after the live job was recorded mark it "error".
ResultEvent translate_document(const Context& context, LoadedEngine& engine, const Shared& shared,
                               const FileCmd& cmd, Clock::time_point started) {
  const std::uint64_t id = cmd.id;
  // Checked before anything is recorded, so a bad code fails with no live record and no folder.
  if (auto bad = check_target_code(cmd.to)) return ResultEvent::failed(id, *bad);

  auto document = velloran_core::doc::Document::open(cmd.path);
  if (!document) return ResultEvent::failed(id, document.error().message());
  const auto segments = document->segments();
  const std::uint64_t total = segments.size();
  {
    // The record is built outside the lock; only the insertion holds it, replacing any record left
    // under the same id.
    LiveJob job = LiveJob::start(document_name(cmd.path), cmd.to,
                                 {segments.begin(), segments.end()}, started);
    std::lock_guard lock(shared.live->mutex);
    shared.live->jobs.insert_or_assign(id, std::move(job));
  }

  // Used only after the record exists, so the preview sees "error" as well as the frontend.
  auto fail = [&](std::string text) {
    finish_live(*shared.live, id, "error");
    return ResultEvent::failed(id, std::move(text));
  };

  try {
    const velloran_core::mt::TranslateOptions options{cmd.to, {}, std::nullopt, engine.family};
    auto progress = [&](std::size_t done) {
      // Returning false is how a cancel stops the job; the cancel slot names one job id, so
      // cancelling another job leaves this one running.
      if (shared.cancel->load() == id) return false;
      std::optional<std::uint64_t> eta;
      {
        std::lock_guard lock(shared.live->mutex);
        auto it = shared.live->jobs.find(id);
        // `eta_ms` reads the record, so it runs under the live mutex as it requires.
        if (it != shared.live->jobs.end()) eta = eta_ms(it->second, engine.parallel);
      }
      // Emitted from inside the pipeline: a sink that throws here fails the job.
      context.events->emit("job:progress",
                           to_json(ProgressEvent{id, done, total, millis_since(started), eta}));
      return true;
    };
    auto on_segment = [&](std::size_t index, const velloran_core::mt::SegOutcome& outcome) {
      std::lock_guard lock(shared.live->mutex);
      auto it = shared.live->jobs.find(id);
      if (it != shared.live->jobs.end()) it->second.store(index, outcome.text);
    };
    std::vector<velloran_core::mt::SegOutcome> outcomes = velloran_core::mt::translate_segments_with(
        engine.session, options, segments, progress, on_segment);

    // Fewer outcomes than segments is taken as a stop by cancel. The compare-exchange clears the
    // cancel slot only while it still holds this id, so a cancel stored meanwhile for another job
    // survives.
    if (outcomes.size() < segments.size()) {
      std::uint64_t expected = id;
      shared.cancel->compare_exchange_strong(expected, 0);
      finish_live(*shared.live, id, "cancelled");
      return ResultEvent::cancelled_job(id);
    }

    std::vector<std::optional<std::string>> translations;
    std::vector<std::uint64_t> kept;
    // Segments without text keep their source. Their indices are collected in loop order, so
    // `kept` is ascending: outcomes [A, none, C] give `kept` = [1].
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
      if (!outcomes[i].text) kept.push_back(i);
      translations.push_back(std::move(outcomes[i].text));
    }
    const std::string name = output_file_name(cmd.path, cmd.to);
    const std::optional<fs::path> config = platform::app_config_dir();
    if (!config) return fail(std::string(kNoConfigFolder));
    const fs::path folder = job_output_dir(*config, id);
    std::error_code error;
    // Uses the non-throwing overload; a folder that already exists is not an error.
    fs::create_directories(folder, error);
    if (error) return fail(error.message());
    const fs::path out = folder / name;
    if (auto written = document->write_translated(translations, out); !written) {
      return fail(written.error().message());
    }

    const std::uint64_t elapsed = millis_since(started);
    // `track_dur` may be empty, so it is called only when set.
    if (context.track_dur) context.track_dur(static_cast<double>(elapsed));
    finish_live(*shared.live, id, "done");
    return ResultEvent::done(id, {platform::path_to_text(out), name, total, std::move(kept), elapsed});
  } catch (...) {
    // Anything thrown after the record exists marks it "error" through `fail`.
    return fail(exception_text());
  }
}

}  // namespace

void run_file_job(const Context& context, LoadedEngine& engine, const Shared& shared,
                  const FileCmd& cmd) {
  report(*context.events, "job:start", job_start_json(cmd.id));
  set_status(*context.events, *shared.status, "working", std::nullopt, engine.model_id);
  const Clock::time_point started = Clock::now();
  // This catch also covers throws before the live record exists, so one "job:result" always
  // follows "job:start".
  ResultEvent result = [&] {
    try {
      return translate_document(context, engine, shared, cmd, started);
    } catch (...) {
      return ResultEvent::failed(cmd.id, exception_text());
    }
  }();
  report(*context.events, "job:result", to_json(result));
  set_status(*context.events, *shared.status, "ready", std::nullopt, engine.model_id);
}

}  // namespace velloran_desktop::worker
