/*
 * Runs one engine session of the worker thread. It sets up the engine; on failure it reports
 * "error" and answers every queued command with the failure text. Otherwise it receives commands
 * one at a time and runs file and quick jobs on the loaded engine until a reload, an unload or a
 * closed channel. The return value tells the thread loop whether to end or start a new session.
 */
#include "desktop/worker/serve.h"

#include <optional>
#include <type_traits>
#include <variant>

#include "core/mt/translate_one.h"
#include "desktop/worker/engine_setup.h"
#include "desktop/worker/events.h"
#include "desktop/worker/exception_text.h"
#include "desktop/worker/file_job.h"

namespace velloran_desktop::worker {
namespace {

constexpr std::string_view kNoTranslation = "could not produce a reliable translation";

// A quick job emits no "job:start", keeps no live record and cannot be cancelled; only the status
// brackets it.
void run_quick_job(const Context& context, LoadedEngine& engine, const Shared& shared,
                   const QuickCmd& cmd) {
  set_status(*context.events, *shared.status, "working", std::nullopt, engine.model_id);
  QuickEvent event;
  try {
    const velloran_core::mt::TranslateOptions options{cmd.to, {}, std::nullopt, engine.family};
    velloran_core::mt::SegOutcome outcome =
        velloran_core::mt::translate_one(engine.session, options, cmd.text);
    // An outcome without text fails with a fixed message, not an empty translation.
    event = outcome.text ? QuickEvent::translated(cmd.id, std::move(*outcome.text))
                         : QuickEvent::failed(cmd.id, std::string(kNoTranslation));
  } catch (...) {
    event = QuickEvent::failed(cmd.id, exception_text());
  }
  report(*context.events, "quick:result", to_json(event));
  set_status(*context.events, *shared.status, "ready", std::nullopt, engine.model_id);
}

}  // namespace

void drain_with_error(const Context& context, CommandReceiver& receiver, const std::string& error) {
  // `try_recv` does not wait, so only commands already queued are answered; reload and unload fall
  // through both branches and are dropped.
  while (std::optional<Cmd> cmd = receiver.try_recv()) {
    if (const auto* file = std::get_if<FileCmd>(&*cmd)) {
      report(*context.events, "job:result", to_json(ResultEvent::failed(file->id, error)));
    } else if (const auto* quick = std::get_if<QuickCmd>(&*cmd)) {
      report(*context.events, "quick:result", to_json(QuickEvent::failed(quick->id, error)));
    }
  }
}

bool serve(const Context& context, CommandReceiver& receiver, const Shared& shared) {
  auto loaded = set_up_engine(context, *shared.status);
  if (!loaded) {
    const SetupFailure& failure = loaded.error();
    set_status(*context.events, *shared.status, "error", failure.text, failure.model);
    drain_with_error(context, receiver, failure.text);
    // A failed set-up ends the thread like an unload; commands sent later start a fresh set-up.
    return true;
  }
  LoadedEngine& engine = *loaded;

  for (;;) {
    std::optional<Cmd> cmd = receiver.recv();
    // A closed channel ends the session like an unload.
    if (!cmd) return true;  // every sender is gone: as an unload
    if (const auto* file = std::get_if<FileCmd>(&*cmd)) {
      run_file_job(context, engine, shared, *file);
    } else if (const auto* quick = std::get_if<QuickCmd>(&*cmd)) {
      run_quick_job(context, engine, shared, *quick);
    } else {
      // Reload and unload both release the session and the model (with the
      // loaded engine as this function returns); a reload asks for a fresh
      // set-up on the same channel.
      return std::holds_alternative<UnloadCmd>(*cmd);
    }
  }
}

}  // namespace velloran_desktop::worker
