// set_settings: the only way the frontend changes the settings.
#include <memory>

#include "desktop/main/command_support.h"
#include "desktop/main/commands.h"
#include "desktop/main/serial_queue.h"
#include "desktop/main/settings_json.h"
#include "desktop/providers/providers.h"

namespace velloran_desktop {
namespace {

using shell::ArgType;
using shell::Mode;

// Whether this computer can run the provider, or why not.
platform::Result<void, std::string> check_provider(const providers::ProviderInfo& info,
                                                   providers::Provider provider) {
  auto unavailable = [](const char* name) {
    return platform::fail(std::string(name) + " is unavailable on this computer.");
  };
  // Cpu is always accepted. CUDA needs both support and installed files, so a supported but not
  // yet downloaded CUDA gets its own message.
  switch (provider) {
    case providers::Provider::Cpu: return {};
    case providers::Provider::Vulkan:
      if (!info.vulkan) return unavailable("Vulkan");
      return {};
    case providers::Provider::Metal:
      if (!info.metal) return unavailable("Metal");
      return {};
    case providers::Provider::Cuda:
      if (!info.cuda) return unavailable("CUDA");
      if (!info.cudaInstalled) return platform::fail(std::string("Download the CUDA files before selecting CUDA."));
      return {};
  }
  return {};
}

// Only the GPU, the model and the execution provider make the worker reload. A change to, for
// example, targetLang or analytics is saved without a reload.
bool needs_reload(const settings::Settings& before, const settings::Settings& after) {
  return before.gpu != after.gpu || before.model != after.model ||
         before.executionProvider != after.executionProvider;
}

// The provider check runs only when the record names a provider, and it runs before anything is
// saved, so a refused provider leaves the stored settings untouched.
Outcome set_settings(shell::App& app, AppState& state, const settings::Settings& wanted) {
  if (wanted.executionProvider) {
    auto info = on_blocking_pool<providers::ProviderInfo>(app, [] { return providers::info(); });
    if (!info) return platform::fail(info.error());
    if (auto accepted = check_provider(*info, *wanted.executionProvider); !accepted) {
      return platform::fail(accepted.error());
    }
  }
  bool changed = false;
  {
    // Saving and replacing the in-memory copy under one lock keeps the file and
    // state.settings.value in step. A failed save returns before the copy changes, so the stored
    // values stay as they were.
    std::lock_guard lock(state.settings.mutex);
    if (auto saved = settings::save(wanted); !saved) return platform::fail(saved.error());
    changed = needs_reload(state.settings.value, wanted);
    state.settings.value = wanted;
  }
  // Analytics is applied on every successful call, whether or not it changed. The result of
  // sending the reload command is ignored.
  state.telemetry.set_analytics(wanted.analytics);
  if (changed) (void)state.worker.send(worker::ReloadCmd{});
  return nullptr;
}

}  // namespace

void add_settings_commands(shell::CommandTable& table) {
  // The call is taken on the main thread in arrival order and its body runs
  // on the async pool behind every earlier one, so that an older record is
  // never saved over a newer one.
  auto queue = std::make_shared<SerialQueue>();
  table.add_deferred(
      "set_settings", Mode::kMain, {{"settings", ArgType::kObject}},
      [queue](shell::App& app, const Json& args, shell::Answer answer) {
        auto wanted = settings_from_json(args["settings"]);
        if (!wanted) return answer(platform::fail(shell::invalid_arg("settings", "set_settings", wanted.error())));
        AppState* state = app.state<AppState>();
        if (state == nullptr) return answer(platform::fail(std::string("state not managed for command set_settings")));
        // The task captures the parsed record and the answer callback by value. An exception
        // derived from std::exception still answers the call, with its text.
        queue->push(app, [&app, state, wanted = std::move(*wanted), answer] {
          try {
            answer(set_settings(app, *state, wanted));
          } catch (const std::exception& error) {
            answer(platform::fail(std::string("command set_settings failed: ") + error.what()));
          }
        });
      });
}

}  // namespace velloran_desktop
