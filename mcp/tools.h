// The server's identity and the definitions of its two tools.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "mcp/mcp.h"

namespace velloran_mcp {

inline constexpr std::string_view kServerName = "ardentic-translate";
inline constexpr std::string_view kServerVersion = "0.1.0";
inline constexpr std::string_view kInstructions =
    "Ardentic Translate translates documents (docx, srt, vtt, txt, md) and plain text between "
    "27 languages locally on this machine, formatting preserved. Nothing is uploaded. Pass "
    "absolute file paths.";

// The description of the "to" argument: the accepted language tags, in the
// order given.
std::string to_description(std::span<const std::string_view> codes);

// translate_file, then translate_text, each with its own copy of the "to"
// description in its schema.
std::vector<mcp::ToolDef> tool_definitions(std::string_view to_description);

}  // namespace velloran_mcp
