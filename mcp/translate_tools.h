// The tools handler: translate_text and translate_file on the model that
// the server keeps for the whole process.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/mt/options.h"
#include "mcp/locate.h"
#include "mcp/mcp.h"
#include "platform/result.h"

namespace velloran_mcp {

using ToolResult = platform::Result<std::string, std::string>;

// The longest text translate_text takes, in Unicode scalar values.
inline constexpr std::size_t kMaxTextChars = 12000;

// The options for the tag in "to": TranslateGemma prompts, the source
// language detected.
platform::Result<velloran_core::mt::TranslateOptions, std::string> target(
    const nlohmann::json& arguments);

// Where translate_file writes when no output_path is given: beside the input
// as name.<tag>.<ext>, the extension as written.
std::filesystem::path default_output_path(const std::filesystem::path& input, std::string_view tag);

ToolResult translate_text(ModelSlot& model, const nlohmann::json& arguments);
ToolResult translate_file(ModelSlot& model, const nlohmann::json& arguments);

class TranslateTools : public mcp::ToolHandler {
 public:
  ToolResult call(std::string_view name, const nlohmann::json& arguments) override;

 private:
  ModelSlot model_;  // filled by the first call that loads it, then kept
};

}  // namespace velloran_mcp
