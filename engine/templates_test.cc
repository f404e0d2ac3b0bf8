// The two prompt templates and TranslateGemma's code normalisation.
#include "engine/templates.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace velloran_llm {
namespace {

// The cases pin both passes: whole matches ignore case ("ZH-TW", "Chinese (Traditional)"), "zh_TW"
// and "zh-Hant" reach only "zh" through the prefix, and a partial name ("Germ") or a name with a
// region ("english-US") finds nothing.
TEST(TranslateGemmaCode, NormalisesCodesAndNames) {
  struct Case {
    const char* input;
    std::optional<std::string_view> code;
  };
  for (Case c : {Case{"en", "en"}, Case{"EN", "en"}, Case{"english", "en"}, Case{"pt-BR", "pt"},
                 Case{"pt_PT", "pt"}, Case{"zh-tw", "zh-TW"}, Case{"ZH-TW", "zh-TW"},
                 Case{"Chinese (Traditional)", "zh-TW"}, Case{"zh_TW", "zh"}, Case{"Chinese", "zh"},
                 Case{"zh-Hant", "zh"}, Case{"NO", "no"}, Case{"Zulu", "zu"}, Case{"ar", "ar"},
                 Case{"xx", std::nullopt}, Case{"", std::nullopt}, Case{"-de", std::nullopt},
                 Case{"Germ", std::nullopt}, Case{"english-US", std::nullopt}}) {
    EXPECT_EQ(translategemma_code(c.input), c.code) << "'" << c.input << "'";
  }
}

// Rebuilds the expected TranslateGemma prompt by hand; `text` carries the three leading newlines
// itself, because a blank text drops them.
std::string gemma(std::string_view source_name, std::string_view source_code,
                  std::string_view target_name, std::string_view target_code, std::string_view text) {
  std::string s(source_name), t(target_name);
  return "<start_of_turn>user\nYou are a professional " + s + " (" + std::string(source_code) +
         ") to " + t + " (" + std::string(target_code) +
         ") translator. Your goal is to accurately convey the meaning and nuances of the original " +
         s + " text while adhering to " + t +
         " grammar, vocabulary, and cultural sensitivities.\nProduce only the " + t +
         " translation, without any additional explanations or commentary. Please translate the "
         "following " + s + " text into " + t + ":" + std::string(text) +
         "<end_of_turn>\n<start_of_turn>model\n";
}

// Instruction shared by the Hy-MT2 cases that target "German"; it ends in the blank line that
// precedes the text.
const std::string kHyInstruction =
    "Translate the following text into German. Note that you should only output the translated "
    "result without any additional explanation:\n\n";
// The markers' bars are U+FF5C and their separators U+2581.
const std::string kHyBegin = "<\xEF\xBD\x9Chy_begin\xE2\x96\x81of\xE2\x96\x81sentence\xEF\xBD\x9C>";
const std::string kHyUser = "<\xEF\xBD\x9Chy_User\xEF\xBD\x9C>";
const std::string kHyAssistant = "<\xEF\xBD\x9Chy_Assistant\xEF\xBD\x9C>";

TEST(Templates, BuildTheFamiliesPrompts) {
  using Glossary = std::vector<std::pair<std::string, std::string>>;
  // The leading and trailing spaces in the second pair show that glossary terms are not trimmed.
  const Glossary two{{"Vertrag", "contract"}, {"  Klausel", "clause "}};
  struct Case {
    const char* name;
    std::string prompt;
    std::string expected;
  };
  // The Unicode cases pin what platform::trim removes: ideographic space, tab, line separator,
  // next-line and newline at the ends go, while an inner no-break space and a zero-width space or
  // byte-order mark at the ends stay.
  const Case cases[] = {
      {"hy plain", hymt2_prompt(false, "German", "Hello", {}),
       kHyBegin + kHyUser + kHyInstruction + "Hello" + kHyAssistant},
      {"hy alternative wrapper", hymt2_prompt(true, "German", "Hello", {}),
       "<|startoftext|>" + kHyInstruction + "Hello<|extra_0|>"},
      {"hy glossary, terms unchanged", hymt2_prompt(false, "German", "Hi", two),
       kHyBegin + kHyUser + "Reference the following translations:\nVertrag translates to contract\n"
           "  Klausel translates to clause \n" + kHyInstruction + "Hi" + kHyAssistant},
      {"hy trims Unicode white space",
       hymt2_prompt(true, "German", "\u3000\t Hello\u00A0world \u2028\u0085\n", {}),
       "<|startoftext|>" + kHyInstruction + "Hello\u00A0world<|extra_0|>"},
      {"hy keeps other spaces", hymt2_prompt(true, "German", "\u200BHi\uFEFF", {}),
       "<|startoftext|>" + kHyInstruction + "\u200BHi\uFEFF<|extra_0|>"},
      {"hy target name as given", hymt2_prompt(true, "de", "x", {}),
       "<|startoftext|>Translate the following text into de. Note that you should only output the "
       "translated result without any additional explanation:\n\nx<|extra_0|>"},
      {"gemma", translategemma_prompt("de", "fr", "  Hallo Welt\n"),
       gemma("German", "de", "French", "fr", "\n\n\nHallo Welt")},
      {"gemma traditional Chinese", translategemma_prompt("de", "zh-TW", "Hallo"),
       gemma("German", "de", "Chinese", "zh-TW", "\n\n\nHallo")},
      {"gemma normalises", translategemma_prompt("EN", "pt-BR", "Hi"),
       gemma("English", "en", "Portuguese", "pt", "\n\n\nHi")},
      {"gemma unknown codes mean English", translategemma_prompt("xx", "", "Hi"),
       gemma("English", "en", "English", "en", "\n\n\nHi")},
      {"gemma white-space text", translategemma_prompt("de", "en", " \n\u2003"),
       gemma("German", "de", "English", "en", "")},
  };
  // One check per case, labelled with its name, so one failing case does not hide the others.
  for (const Case& c : cases) EXPECT_EQ(c.prompt, c.expected) << c.name;
}

}  // namespace
}  // namespace velloran_llm
