/*
 * Builds the text the server advertises for its tools: to_description turns a list of language
 * tags into the help text of the "to" argument, and tool_definitions puts that text, with the
 * other argument descriptions, into JSON object schemas for translate_file and translate_text.
 */
#include "mcp/tools.h"

namespace velloran_mcp {
namespace {

using nlohmann::json;

json string_property(std::string_view description) {
  return {{"description", description}, {"type", "string"}};
}

// The schema lists every property but marks only the names in required as mandatory, so
// output_path stays optional.
json object_schema(json properties, std::vector<std::string> required) {
  json schema = json::object();
  schema["type"] = "object";
  schema["properties"] = std::move(properties);
  schema["required"] = std::move(required);
  return schema;
}

}  // namespace

std::string to_description(std::span<const std::string_view> codes) {
  std::string text = "Target language tag, one of: ";
  // For codes {"de", "fr"} this yields "Target language tag, one of: de, fr. Use the tag, not the
  // name."; an empty span leaves nothing between the colon and the period.
  for (size_t i = 0; i < codes.size(); ++i) {
    if (i > 0) text += ", ";
    text += codes[i];
  }
  text += ". Use the tag, not the name.";
  return text;
}

std::vector<mcp::ToolDef> tool_definitions(std::string_view to_description) {
  json file_properties = json::object();
  file_properties["path"] = string_property("Absolute path of the document.");
  file_properties["to"] = string_property(to_description);
  file_properties["output_path"] = string_property(
      "Where to write the translated file. Default: next to the input as name.<lang>.<ext>.");

  json text_properties = json::object();
  text_properties["text"] = string_property("The text to translate.");
  text_properties["to"] = string_property(to_description);

  std::vector<mcp::ToolDef> tools;
  tools.push_back({
      "translate_file",
      "Translate a document (docx, srt, vtt, txt, md) into another language, preserving "
      "formatting, and write the translated file. Runs fully offline using the local model. "
      "Returns the output path.",
      object_schema(std::move(file_properties), {"path", "to"}),
  });
  tools.push_back({
      "translate_text",
      "Translate a snippet of plain text (up to a few paragraphs) into another language and "
      "return it. Runs fully offline.",
      object_schema(std::move(text_properties), {"text", "to"}),
  });
  return tools;
}

}  // namespace velloran_mcp
