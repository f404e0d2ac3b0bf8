/*
 * Builds the full prompt for one text according to options.family. The target is named by
 * language_name, falling back to its code. Two families use templates from the engine, one chat
 * family gets a system message built here, and every other family gets a one-line instruction.
 * Only the TranslateGemma case asks for a source code, which source_for detects per text when
 * options.source is unset.
 */
#include "core/mt/prompt.h"

#include "core/mt/languages.h"
#include "engine/templates.h"
#include "platform/text.h"

namespace velloran_core::mt {
namespace {

// The Gemma 4 chat template; the reply starts after an empty thought channel
// so that the model answers at once.
std::string gemma4_chat_prompt(const TranslateOptions& options, std::string_view target_name,
                               std::string_view text) {
  std::string system = "You translate document text to ";
  system += target_name;
  system +=
      ". Keep numbers, URLs, email addresses, and placeholders in curly braces exactly as "
      "written; write dates the way ";
  system += target_name;
  system +=
      " does. Keep the line breaks and formatting of the original. Reply with only the "
      "translation, nothing else.";
  // One line per glossary pair, e.g. "- "file" -> "Datei"".
  if (!options.glossary.empty()) {
    system += "\nAlways use these translations for specific terms:";
    for (const auto& [source_term, target_term] : options.glossary) {
      system += "\n- \"" + source_term + "\" -> \"" + target_term + "\"";
    }
  }

  std::string prompt = "<|turn>system\n";
  prompt += platform::trim(system);
  prompt += "<turn|>\n<|turn>user\n";
  // Only this family trims the text; the generic prompt keeps it as given.
  prompt += platform::trim(text);
  prompt += "<turn|>\n<|turn>model\n<|channel>thought\n<channel|>";
  return prompt;
}

// With no source and a target code that has no known name, e.g. "de", this gives "Translate the
// following source-language sentence into de:\n<text> <de>".
std::string generic_prompt(const TranslateOptions& options, std::string_view target_name,
                           std::string_view text) {
  std::string_view source_name = "source-language";
  // An unknown source code falls back to the words "source-language" rather than to the code.
  if (options.source) source_name = language_name(*options.source).value_or(source_name);
  std::string prompt = "Translate the following ";
  prompt += source_name;
  prompt += " sentence into ";
  prompt += target_name;
  prompt += ":\n";
  prompt += text;
  prompt += " <" + options.target + ">";
  return prompt;
}

}  // namespace

std::string build_prompt(const TranslateOptions& options, std::string_view text,
                         const LanguageDetector& detector) {
  // A code without a known name is used as it stands.
  const std::string_view target_name = language_name(options.target).value_or(options.target);
  switch (options.family) {
    case prompt_family::HyMt2:
    case prompt_family::HyMt2Alt:
      return velloran_llm::hymt2_prompt(options.family == prompt_family::HyMt2Alt, target_name,
                                        text, options.glossary);
    case prompt_family::TranslateGemma:
      // This family gets language codes rather than names, and source_for returns options.source
      // when it is set.
      return velloran_llm::translategemma_prompt(options.source_for(text, detector), options.target,
                                                 text);
    case prompt_family::Gemma4Chat:
      return gemma4_chat_prompt(options, target_name, text);
    // Every other family gets the generic one-line prompt.
    default:
      return generic_prompt(options, target_name, text);
  }
}

}  // namespace velloran_core::mt
