// Starting the model and CUDA download tasks, each on a thread of its own.
// Each task reports through the program's event sink and empties its
// AppState slot when it ends.
#pragma once

#include <atomic>
#include <memory>

#include "desktop/main/app_state.h"
#include "desktop/models/catalogue.h"
#include "desktop/shell/app.h"

namespace velloran_desktop {

void start_model_download(shell::App& app, AppState& state, const models::ModelSpec& spec,
                          std::shared_ptr<std::atomic<bool>> cancel);

void start_cuda_download(shell::App& app, AppState& state, std::shared_ptr<std::atomic<bool>> cancel);

}  // namespace velloran_desktop
