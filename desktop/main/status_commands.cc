// get_status, get_settings, languages, model_info, hardware_info,
// download_model, cancel_download, remove_model, cancel_cuda_download,
// unload_engine and settings_opened.
#include <optional>
#include <string>

#include "core/mt/languages.h"
#include "desktop/gpu/hardware.h"
#include "desktop/main/command_support.h"
#include "desktop/main/commands.h"
#include "desktop/main/downloads.h"
#include "desktop/main/settings_json.h"
#include "desktop/models/catalogue.h"
#include "desktop/models/files.h"

namespace velloran_desktop {
namespace {

using shell::ArgType;
using shell::Mode;

// Sets the running download's cancel flag, if any.
void cancel(DownloadSlot& slot) {
  // Only raises the flag and leaves clearing the slot to the running download, so a new download
  // stays refused until that one ends.
  std::lock_guard lock(slot.mutex);
  if (slot.cancel) slot.cancel->store(true);
}

// Each language becomes a two-element array of code and name, not an object.
Outcome languages(shell::App&, const Json&) {
  nlohmann::ordered_json rows = nlohmann::ordered_json::array();
  for (const auto& language : velloran_core::mt::LANGUAGES) {
    rows.push_back({std::string(language.code), std::string(language.name)});
  }
  return rows;
}

// The selected id comes from the settings file, read afresh, passed through spec_or_default. Each
// row's tier is computed from the detected VRAM and RAM, and "installed" reflects whether
// installed_path finds the row's file.
Outcome model_info(shell::App&, const Json&) {
  const gpu::Hardware& hardware = gpu::hardware();
  settings::Settings stored = settings::load();
  nlohmann::ordered_json rows = nlohmann::ordered_json::array();
  for (const models::ModelSpec& spec : models::MODELS) {
    rows.push_back({{"id", spec.id},
                    {"label", spec.label},
                    {"name", spec.name},
                    {"sizeMb", spec.sizeMb},
                    {"installed", models::installed_path(spec.file).has_value()},
                    {"tier", models::to_json(models::tier(spec, hardware.vramMb, hardware.ramMb))}});
  }
  return nlohmann::ordered_json{{"models", rows},
                                {"selected", models::spec_or_default(stored.model).id},
                                {"hardware", gpu::to_json(hardware)}};
}

// Picks the telemetry event name: ids "better" and "best" get their own event, and every other id
// gets the plain one.
const char* download_event(const models::ModelSpec& spec) {
  if (spec.id == "better") return "model_download_better";
  if (spec.id == "best") return "model_download_best";
  return "model_download";
}

// A missing or non-string id reaches spec_or_default as empty, so the command still picks a row.
// The flag is stored in the slot under its mutex before the download starts, making the busy check
// and the claim one step.
Outcome download_model(shell::App& app, AppState& state, const Json& args) {
  std::optional<std::string> id;
  if (auto it = args.find("id"); it != args.end() && it->is_string()) id = it->get<std::string>();
  const models::ModelSpec& spec = models::spec_or_default(id);
  auto flag = std::make_shared<std::atomic<bool>>(false);
  {
    std::lock_guard lock(state.model_download.mutex);
    if (state.model_download.cancel) return platform::fail(std::string("a download is already in progress"));
    state.model_download.cancel = flag;
  }
  state.telemetry.track(download_event(spec));
  start_model_download(app, state, spec, flag);
  return nullptr;
}

// Unlike download_model, an unknown id is refused rather than defaulted. A running download blocks
// removal. The worker is told to unload before the file is deleted, and the result of that send is
// ignored.
Outcome remove_model(shell::App&, AppState& state, const Json& args) {
  std::string id = args["id"].get<std::string>();
  const models::ModelSpec* spec = nullptr;
  for (const models::ModelSpec& row : models::MODELS) {
    if (row.id == id) spec = &row;
  }
  if (spec == nullptr) return platform::fail(std::string("unknown model"));
  {
    std::lock_guard lock(state.model_download.mutex);
    if (state.model_download.cancel) {
      return platform::fail(std::string("wait for the download to finish (or cancel it) first"));
    }
  }
  (void)state.worker.send(worker::UnloadCmd{});
  if (auto removed = models::remove(spec->file); !removed) return platform::fail(removed.error());
  // Runs only once the file is removed: a failed remove returns earlier and leaves the settings
  // alone. Removing the selected model clears the choice and saves it.
  std::lock_guard lock(state.settings.mutex);
  if (state.settings.value.model == id) {
    state.settings.value.model.reset();
    if (auto saved = settings::save(state.settings.value); !saved) return platform::fail(saved.error());
  }
  return nullptr;
}

}  // namespace

// Commands that need AppState go through with_state. The others read files, hardware or static
// tables directly.
void add_status_commands(shell::CommandTable& table) {
  table.add("get_status", Mode::kMain, {},
            with_state("get_status", [](shell::App&, AppState& state, const Json&) -> Outcome {
              return worker::to_json(state.worker.status->get());
            }));
  table.add("get_settings", Mode::kMain, {}, [](shell::App&, const Json&) -> Outcome {
    // Reads the file on each call rather than the in-memory copy that set_settings and
    // remove_model update.
    return settings_to_json(settings::load());
  });
  table.add("languages", Mode::kMain, {}, languages);
  table.add("model_info", Mode::kMain, {}, model_info);
  table.add("hardware_info", Mode::kMain, {}, [](shell::App&, const Json&) -> Outcome {
    return gpu::to_json(gpu::hardware());
  });
  table.add("download_model", Mode::kMain, {{"id", ArgType::kText, true}},
            with_state("download_model", download_model));
  table.add("cancel_download", Mode::kMain, {},
            with_state("cancel_download", [](shell::App&, AppState& state, const Json&) -> Outcome {
              cancel(state.model_download);
              return nullptr;
            }));
  table.add("remove_model", Mode::kMain, {{"id", ArgType::kText}}, with_state("remove_model", remove_model));
  table.add("cancel_cuda_download", Mode::kMain, {},
            with_state("cancel_cuda_download", [](shell::App&, AppState& state, const Json&) -> Outcome {
              cancel(state.cuda_download);
              return nullptr;
            }));
  table.add("unload_engine", Mode::kMain, {},
            with_state("unload_engine", [](shell::App&, AppState& state, const Json&) -> Outcome {
              (void)state.worker.send(worker::UnloadCmd{});
              return nullptr;
            }));
  table.add("settings_opened", Mode::kMain, {},
            with_state("settings_opened", [](shell::App&, AppState& state, const Json&) -> Outcome {
              state.telemetry.track("settings_open");
              return nullptr;
            }));
}

}  // namespace velloran_desktop
