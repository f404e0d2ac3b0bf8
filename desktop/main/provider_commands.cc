// provider_info and download_cuda.
#include "desktop/main/command_support.h"
#include "desktop/main/commands.h"
#include "desktop/main/downloads.h"
#include "desktop/providers/providers.h"

namespace velloran_desktop {
namespace {

using shell::Mode;

// Probes the providers through on_blocking_pool. Both commands below go through this helper.
platform::Result<providers::ProviderInfo, std::string> provider_info(shell::App& app) {
  return on_blocking_pool<providers::ProviderInfo>(app, [] { return providers::info(); });
}

// Refuses outright when the computer has no CUDA, answering with the provider's own note. The new
// flag is stored in the slot under its mutex before the download starts, so checking and claiming
// happen as one step. While the slot holds a flag, a second call fails.
Outcome download_cuda(shell::App& app, AppState& state, const Json&) {
  auto info = provider_info(app);
  if (!info) return platform::fail(info.error());
  if (!info->cuda) return platform::fail(info->cudaNote);
  auto flag = std::make_shared<std::atomic<bool>>(false);
  {
    std::lock_guard lock(state.cuda_download.mutex);
    if (state.cuda_download.cancel) return platform::fail(std::string("CUDA is already downloading."));
    state.cuda_download.cancel = flag;
  }
  start_cuda_download(app, state, flag);
  return nullptr;
}

}  // namespace

void add_provider_commands(shell::CommandTable& table) {
  table.add("provider_info", Mode::kAsync, {}, [](shell::App& app, const Json&) -> Outcome {
    auto info = provider_info(app);
    if (!info) return platform::fail(info.error());
    return providers::to_json(*info);
  });
  table.add("download_cuda", Mode::kAsync, {}, with_state("download_cuda", download_cuda));
}

}  // namespace velloran_desktop
