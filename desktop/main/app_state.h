// The desktop program's one shared record, registered with the shell at
// start-up and reached by every command and download task through the app.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "desktop/events/event_sink.h"
#include "desktop/settings/settings.h"
#include "desktop/worker/handle.h"
#include "telemetry/telemetry.h"

namespace velloran_desktop {

// A download's cancel flag while a download of that kind runs, else empty.
struct DownloadSlot {
  std::mutex mutex;
  std::shared_ptr<std::atomic<bool>> cancel;
};

struct AppState {
  AppState(std::shared_ptr<EventSink> events, settings::Settings loaded, telemetry::Telemetry handle)
      : worker(worker::Context{std::move(events), [handle](double ms) { handle.track_dur(ms); }}),
        settings{{}, std::move(loaded)},
        telemetry(std::move(handle)) {}

  worker::Handle worker;
  struct {
    std::mutex mutex;
    settings::Settings value;
  } settings;
  // Shared by file jobs and quick texts; 0 is never handed out.
  std::atomic<std::uint64_t> next_job_id{1};
  DownloadSlot model_download;
  DownloadSlot cuda_download;
  telemetry::Telemetry telemetry;
};

// Where commands and download tasks send events for the page; registered
// with the shell beside AppState.
struct Events {
  std::shared_ptr<EventSink> sink;
};

}  // namespace velloran_desktop
