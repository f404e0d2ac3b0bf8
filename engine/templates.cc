/*
 * Builds the prompt strings for two translation model families and maps language codes or English
 * names onto a fixed table of 53 TranslateGemma languages. translategemma_code tries a whole code
 * or name without regard to ASCII case, then falls back to the part before the first '_' or '-'.
 * translategemma_prompt runs both of its languages through that lookup, falls back to English for
 * unknown ones, and uses gemma_name for the wording of the instruction. hymt2_prompt puts an
 * optional glossary, a fixed instruction and the trimmed text inside one of two marker wrappers.
 * None of the functions keeps state.
 */
#include "engine/templates.h"

#include <array>

#include "platform/text.h"

namespace velloran_llm {
namespace {

// One table row: the code is what the prompt cites in parentheses, and the name is what a caller
// may type and, shortened by gemma_name, what the instruction says.
struct Language {
  std::string_view code;
  std::string_view name;
};

// Codes and names are all distinct, so the first-match loops below do not depend on this order.
constexpr std::array<Language, 53> kGemmaLanguages = {{
    {"ar", "Arabic"},     {"bn", "Bengali"},   {"bg", "Bulgarian"},
    {"ca", "Catalan"},    {"zh", "Chinese"},   {"zh-TW", "Chinese (Traditional)"},
    {"hr", "Croatian"},   {"cs", "Czech"},     {"da", "Danish"},
    {"nl", "Dutch"},      {"en", "English"},   {"et", "Estonian"},
    {"fi", "Finnish"},    {"fr", "French"},    {"de", "German"},
    {"el", "Greek"},      {"gu", "Gujarati"},  {"he", "Hebrew"},
    {"hi", "Hindi"},      {"hu", "Hungarian"}, {"is", "Icelandic"},
    {"id", "Indonesian"}, {"it", "Italian"},   {"ja", "Japanese"},
    {"kn", "Kannada"},    {"ko", "Korean"},    {"lv", "Latvian"},
    {"lt", "Lithuanian"}, {"ms", "Malay"},     {"ml", "Malayalam"},
    {"mr", "Marathi"},    {"no", "Norwegian"}, {"fa", "Persian"},
    {"pl", "Polish"},     {"pt", "Portuguese"}, {"pa", "Punjabi"},
    {"ro", "Romanian"},   {"ru", "Russian"},   {"sr", "Serbian"},
    {"sk", "Slovak"},     {"sl", "Slovenian"}, {"es", "Spanish"},
    {"sw", "Swahili"},    {"sv", "Swedish"},   {"tl", "Tagalog"},
    {"ta", "Tamil"},      {"te", "Telugu"},    {"th", "Thai"},
    {"tr", "Turkish"},    {"uk", "Ukrainian"}, {"ur", "Urdu"},
    {"vi", "Vietnamese"}, {"zu", "Zulu"},
}};

// The language's English name without a parenthesised qualifier, so that
// "zh-TW" reads "Chinese".
std::string_view gemma_name(std::string_view code) {
  for (const Language& language : kGemmaLanguages) {
    // For "Chinese (Traditional)" find returns 7 and the result is "Chinese"; with no " (" it
    // returns npos, and substr keeps the whole name.
    if (language.code == code) return language.name.substr(0, language.name.find(" ("));
  }
  // Reached only for a code that is not in the table; translategemma_prompt passes only table
  // codes or "en".
  return "English";
}

}  // namespace

std::optional<std::string_view> translategemma_code(std::string_view code_or_name) {
  // Whole matches come first, so "zh-TW" finds its own row before the prefix pass could shorten it
  // to "zh".
  for (const Language& language : kGemmaLanguages) {
    if (platform::equals_ignoring_ascii_case(code_or_name, language.code) ||
        platform::equals_ignoring_ascii_case(code_or_name, language.name)) {
      return language.code;
    }
  }
  // Prefix before the first '_' or '-': "pt-BR" gives "pt" and "zh_TW" gives "zh". Only codes are
  // compared here, so "english-US" finds nothing, and "-de" has an empty prefix that matches no
  // code.
  std::string_view base = code_or_name.substr(0, code_or_name.find_first_of("_-"));
  for (const Language& language : kGemmaLanguages) {
    if (platform::equals_ignoring_ascii_case(base, language.code)) return language.code;
  }
  return std::nullopt;
}

std::string hymt2_prompt(bool alternative_wrapper, std::string_view target_name,
                         std::string_view text,
                         std::span<const std::pair<std::string, std::string>> glossary) {
  std::string body;
  // Glossary terms are appended verbatim and untrimmed, one pair per line, before the instruction.
  if (!glossary.empty()) {
    body += "Reference the following translations:\n";
    for (const auto& [source, target] : glossary) {
      body += source;
      body += " translates to ";
      body += target;
      body += '\n';
    }
  }
  body += "Translate the following text into ";
  body += target_name;
  body += ". Note that you should only output the translated result without any additional "
          "explanation:\n\n";
  // Only the text is trimmed; target_name goes in as given, even when it is a code such as "de".
  body += platform::trim(text);

  // The alternative wrapper has no begin or user marker, only opening and closing markup around
  // the body.
  if (alternative_wrapper) return "<|startoftext|>" + body + "<|extra_0|>";
  return "<｜hy_begin▁of▁sentence｜><｜hy_User｜>" + body + "<｜hy_Assistant｜>";
}

std::string translategemma_prompt(std::string_view source_code, std::string_view target_code,
                                  std::string_view text) {
  // Unknown or empty codes become "en" on either side, so the prompt always names two table
  // languages.
  std::string_view source = translategemma_code(source_code).value_or("en");
  std::string_view target = translategemma_code(target_code).value_or("en");
  std::string source_name(gemma_name(source));
  std::string target_name(gemma_name(target));

  // The trimmed text follows three newlines; trimming the whole instruction then also drops those
  // newlines when the text is blank, leaving the colon right before the end-of-turn marker.
  std::string instruction = "You are a professional " + source_name + " (" + std::string(source) +
                            ") to " + target_name + " (" + std::string(target) +
                            ") translator. Your goal is to accurately convey the meaning and "
                            "nuances of the original " + source_name +
                            " text while adhering to " + target_name +
                            " grammar, vocabulary, and cultural sensitivities.\nProduce only the " +
                            target_name +
                            " translation, without any additional explanations or commentary. "
                            "Please translate the following " + source_name + " text into " +
                            target_name + ":\n\n\n" + std::string(platform::trim(text));
  return "<start_of_turn>user\n" + std::string(platform::trim(instruction)) +
         "<end_of_turn>\n<start_of_turn>model\n";
}

}  // namespace velloran_llm
