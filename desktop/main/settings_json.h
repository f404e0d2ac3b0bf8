// The settings record on the command channel: compact JSON with every key
// in the file's order, and the checks of a record sent by the frontend.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "desktop/settings/settings.h"
#include "platform/result.h"

namespace velloran_desktop {

nlohmann::ordered_json settings_to_json(const settings::Settings& settings);

// The record in a "settings" argument, or the reason it is not one.
platform::Result<settings::Settings, std::string> settings_from_json(const nlohmann::json& value);

}  // namespace velloran_desktop
