/*
 * Handles the two translation tool calls. Each call first reads and checks its JSON arguments and
 * turns the "to" tag into translation options through target. Only then does it load the model
 * into the ModelSlot and open a session, so argument errors come back without loading anything.
 * translate_text translates one string and returns it, while translate_file opens a document,
 * translates its segments, writes the translated file and reports counts. Each failure comes back
 * as a message string in the result.
 */
#include "mcp/translate_tools.h"

#include <optional>
#include <system_error>
#include <vector>

#include "core/doc/document.h"
#include "core/mt/languages.h"
#include "core/mt/pipeline.h"
#include "core/mt/translate_one.h"
#include "engine/session.h"
#include "platform/text.h"
#include "platform/platform.h"

namespace velloran_mcp {
namespace {

namespace fs = std::filesystem;
namespace mt = velloran_core::mt;
namespace doc = velloran_core::doc;
using nlohmann::json;

// The string member `key` of an object, or nothing.
std::optional<std::string> string_argument(const json& arguments, const char* key) {
  // Non-object arguments, absent keys and non-string values all count as missing.
  if (!arguments.is_object()) return std::nullopt;
  auto member = arguments.find(key);
  if (member == arguments.end() || !member->is_string()) return std::nullopt;
  return member->get<std::string>();
}

std::string missing(std::string_view name) {
  return "missing required argument: " + std::string(name);
}

// The path names a regular file, links followed. A path with a NUL byte
// names nothing: the system would read it only up to that byte, which is
// another file.
bool is_regular_file(const std::string& path) {
  if (path.find('\0') != std::string::npos) return false;
  std::error_code ec;
  return fs::is_regular_file(fs::path(path), ec);
}

std::string report(std::size_t segments, std::string_view language, const std::string& output,
                   std::size_t kept) {
  std::string text = "Translated " + std::to_string(segments) + " paragraphs to " +
                     std::string(language) + ". Wrote:\n" + output;
  // Example: 40 segments with 2 kept gives "Translated 40 paragraphs to <name>. Wrote:" and the
  // path, then a note about the 2 kept paragraphs.
  if (kept > 0) {
    text += "\nNote: " + std::to_string(kept) +
            " paragraph(s) were kept in the original language because a reliable translation "
            "could not be produced.";
  }
  return text;
}

}  // namespace

platform::Result<mt::TranslateOptions, std::string> target(const json& arguments) {
  auto tag = string_argument(arguments, "to");
  if (!tag) return platform::fail(missing("to"));
  // A tag counts as known only if language_name finds a name for it; otherwise the message lists
  // every code in LANGUAGES, comma separated, in table order.
  if (!mt::language_name(*tag)) {
    std::string text = "unknown language tag: " + *tag + ". Use one of: ";
    for (std::size_t i = 0; i < mt::LANGUAGES.size(); ++i) {
      if (i > 0) text += ", ";
      text += mt::LANGUAGES[i].code;
    }
    return platform::fail(std::move(text));
  }
  mt::TranslateOptions options;
  options.target = std::move(*tag);
  options.family = mt::prompt_family::TranslateGemma;
  return options;
}

fs::path default_output_path(const fs::path& input, std::string_view tag) {
  fs::path output = input;
  // replace_extension puts a dot before the new text, so "report.docx" with tag "de" becomes
  // "report.de.docx", and an input with no extension, "notes", becomes "notes.de".
  output.replace_extension(std::string(tag) + input.extension().string());
  return output;
}

ToolResult translate_text(ModelSlot& slot, const json& arguments) {
  auto text = string_argument(arguments, "text");
  if (!text) return platform::fail(missing("text"));
  if (platform::is_blank(*text)) return platform::fail(std::string("text is empty"));
  if (platform::count_chars(*text) > kMaxTextChars) {
    return platform::fail(
        std::string("text too long for translate_text; write it to a file and use translate_file"));
  }
  auto options = target(arguments);
  if (!options) return platform::fail(std::move(options).error());
  auto model = ensure_loaded(slot);
  if (!model) return platform::fail(std::move(model).error());
  auto session = (*model)->session();
  if (!session) return platform::fail(session.error().message());

  // An outcome with no text means no reliable translation came back, and the call fails instead of
  // returning the source.
  mt::SegOutcome outcome = mt::translate_one(*session, *options, *text);
  if (!outcome.text) {
    return platform::fail(std::string("could not produce a reliable translation for that text"));
  }
  return std::move(*outcome.text);
}

ToolResult translate_file(ModelSlot& slot, const json& arguments) {
  auto path_text = string_argument(arguments, "path");
  if (!path_text) return platform::fail(missing("path"));
  if (!is_regular_file(*path_text)) return platform::fail("file not found: " + *path_text);
  const fs::path path(*path_text);
  auto options = target(arguments);
  if (!options) return platform::fail(std::move(options).error());
  auto document = doc::Document::open(path);
  if (!document) return platform::fail(document.error().message());
  auto model = ensure_loaded(slot);
  if (!model) return platform::fail(std::move(model).error());
  auto session = (*model)->session();
  if (!session) return platform::fail(session.error().message());

  const auto segments = document->segments();
  // The callback given here returns true for every index it is passed.
  std::vector<mt::SegOutcome> outcomes =
      mt::translate_segments(*session, *options, segments, [](std::size_t) { return true; });
  std::vector<std::optional<std::string>> translations;
  translations.reserve(outcomes.size());
  std::size_t kept = 0;
  // translations keeps one entry per outcome, in the same order, left empty where no text came
  // back; kept counts those empty entries for the report.
  for (mt::SegOutcome& outcome : outcomes) {
    if (!outcome.text) ++kept;
    translations.push_back(std::move(outcome.text));
  }

  auto output_text = string_argument(arguments, "output_path");
  // A given output_path is used and shown exactly as passed; otherwise the default path beside the
  // input is built and turned back into text for the message.
  const fs::path output = output_text ? fs::path(*output_text) : default_output_path(path, options->target);
  const std::string shown = output_text ? *output_text : platform::path_to_text(output);
  // As with the input, the system would stop reading the name at a NUL byte
  // and write to another file.
  if (shown.find('\0') != std::string::npos) return platform::fail("writing " + shown);
  if (auto written = document->write_translated(translations, output); !written) {
    return platform::fail(written.error().message());
  }
  // The tag was already accepted by target, so language_name finds a name here; the report shows
  // that name, not the tag.
  return report(segments.size(), *mt::language_name(options->target), shown, kept);
}

ToolResult TranslateTools::call(std::string_view name, const json& arguments) {
  // Only the exact name translate_text selects that tool; any other name runs translate_file.
  if (name == "translate_text") return translate_text(model_, arguments);
  return translate_file(model_, arguments);
}

}  // namespace velloran_mcp
