#include "desktop/main/downloads.h"

#include "desktop/main/command_support.h"
#include "desktop/main/cuda_download.h"
#include "desktop/main/model_download.h"
#include "telemetry/thread_name.h"

namespace velloran_desktop {
namespace {

// Empties the slot when its task ends, so that the next download may start.
std::function<void()> releaser(DownloadSlot& slot) {
  return [&slot] {
    std::lock_guard lock(slot.mutex);
    slot.cancel.reset();
  };
}

}  // namespace

// A download holds its thread for its whole length, so each runs on a thread
// of its own rather than on the pool that the asynchronous commands share.
void start_model_download(shell::App& app, AppState& state, const models::ModelSpec& spec,
                          std::shared_ptr<std::atomic<bool>> cancel) {
  app.spawn_thread([&spec, cancel, events = event_sink(app), release = releaser(state.model_download)] {
    telemetry::enter_thread("model-download");
    models::run_download_task(spec, cancel, *events, release);
  });
}

void start_cuda_download(shell::App& app, AppState& state, std::shared_ptr<std::atomic<bool>> cancel) {
  app.spawn_thread([cancel, events = event_sink(app), release = releaser(state.cuda_download)] {
    telemetry::enter_thread("cuda-download");
    cuda::run_download_task(cancel, *events, release);
  });
}

}  // namespace velloran_desktop
