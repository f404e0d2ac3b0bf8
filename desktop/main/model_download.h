// The model download task: fetches a catalogue model into the models folder,
// resuming a partial download, and reports progress and the outcome as
// "model:progress", "model:done" and "model:error".
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "desktop/events/event_sink.h"
#include "desktop/models/catalogue.h"
#include "platform/result.h"

namespace velloran_desktop::models {

// The model download server's folder of model files.
inline constexpr std::string_view kModelsBase = "https://models.ardentic.com/models";

// The legacy file that a completed download clears away.
inline constexpr std::string_view kLegacyModelFile = "gemma-4-E2B-it-Q4_K_M.gguf";

struct DownloadOptions {
  std::string base;  // the models base, without a trailing slash
  std::chrono::milliseconds idle_timeout = std::chrono::seconds(30);
  std::optional<std::string> ca_file;

  // The built-in base, or TRANSLATE_MODELS_BASE for tests; TRANSLATE_CA_FILE.
  static DownloadOptions from_environment();
};

// Downloads the row's file unless it is installed, emitting "model:progress"
// at most every 200 ms and once more at the end. The result is the error
// text for "model:error".
platform::Result<void, std::string> download(const ModelSpec& spec, const std::atomic<bool>& cancel,
                                             EventSink& events,
                                             const DownloadOptions& options = DownloadOptions::from_environment());

// The whole task, run on the calling (background) thread: the download, then
// `release_slot` (which empties the program's download slot), then
// "model:done" or "model:error" with the row's id.
void run_download_task(const ModelSpec& spec, std::shared_ptr<std::atomic<bool>> cancel, EventSink& events,
                       const std::function<void()>& release_slot,
                       const DownloadOptions& options = DownloadOptions::from_environment());

}  // namespace velloran_desktop::models
