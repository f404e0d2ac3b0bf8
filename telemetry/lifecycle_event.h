// The events telemetry records by itself ("analytics_on", "analytics_off",
// "app_close"), with the session id and the time since the handle's start.
#pragma once

#include <chrono>
#include <string>

#include "telemetry/telemetry.h"

namespace velloran_desktop::telemetry {

Event lifecycle_event(std::string name, const std::string& session, std::chrono::steady_clock::time_point start);

// "app_close", whose duration is the whole run in milliseconds.
Event app_close_event(const std::string& session, std::chrono::steady_clock::time_point start);

}  // namespace velloran_desktop::telemetry
