// The JSON forms of an event: inside a batch (keys "d", "e", "s", "t") and
// as one line of the queue file (keys "e", "d", "s", "t"). Absent fields are
// left out; a duration that is not finite is written as null.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "telemetry/telemetry.h"

namespace velloran_desktop::telemetry {

nlohmann::json event_json(const Event& event);

// One compact line of the queue file, without its line break.
std::string event_queue_line(const Event& event);

// An event from JSON text with the keys in any order; "e" is required,
// "d", "s" and "t" optional (a null value counts as absent), other keys are
// ignored. Nothing when the text is not such an object.
std::optional<Event> parse_event(std::string_view text);

// The events of a queue file in file order; lines that do not parse are
// skipped.
std::vector<Event> parse_queue_file(std::string_view text);

// The body of an event batch: keys in alphabetical order.
std::string batch_body(const std::vector<Event>& events, const std::string& app,
                       const std::string& install_id, const std::string& version);

}  // namespace velloran_desktop::telemetry
