#include "desktop/main/downloads.h"

#include "desktop/main/command_support.h"
#include "desktop/main/cuda_download.h"
#include "desktop/main/model_download.h"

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

void start_model_download(shell::App& app, AppState& state, const models::ModelSpec& spec,
                          std::shared_ptr<std::atomic<bool>> cancel) {
  app.spawn([&spec, cancel, events = event_sink(app), release = releaser(state.model_download)] {
    models::run_download_task(spec, cancel, *events, release);
  });
}

void start_cuda_download(shell::App& app, AppState& state, std::shared_ptr<std::atomic<bool>> cancel) {
  app.spawn([cancel, events = event_sink(app), release = releaser(state.cuda_download)] {
    cuda::run_download_task(cancel, *events, release);
  });
}

}  // namespace velloran_desktop
