// The first half of an engine session: choosing and loading engine, model and
// inference session, then the warm-up.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/mt/options.h"
#include "desktop/worker/handle.h"
#include "desktop/worker/status.h"
#include "engine/engine.h"
#include "engine/model.h"
#include "engine/session.h"
#include "platform/result.h"

namespace velloran_desktop::worker {

// What a session serves with. Members go in reverse order: the session
// before its model, the model before the engine binding.
struct LoadedEngine {
  velloran_llm::Engine engine;
  velloran_llm::Model model;
  velloran_llm::Session session;
  std::string_view model_id;  // the catalogue entry in use
  velloran_core::mt::PromptFamily family;
  std::uint32_t parallel;
};

// The set-up's error text, and the entry's id once one was chosen.
struct SetupFailure {
  std::string text;
  std::optional<std::string_view> model;
};

// Reports "loading", then "loading" with the entry's id and finally "ready".
// On failure nothing is reported: the caller reports "error".
platform::Result<LoadedEngine, SetupFailure> set_up_engine(const Context& context,
                                                           SharedStatus& status);

}  // namespace velloran_desktop::worker
