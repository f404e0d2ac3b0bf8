// Parses one protocol message with a bound on nesting depth.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

#include "platform/result.h"

namespace velloran_mcp::mcp {

// Containers may nest this deep; deeper input is refused as a parse error.
inline constexpr size_t kMaxNesting = 128;

// Parses text as exactly one JSON value; only JSON white space may follow
// it. A duplicate key keeps its last value. On failure, the reader's
// description of the error.
platform::Result<nlohmann::json, std::string> parse_json(std::string_view text);

}  // namespace velloran_mcp::mcp
