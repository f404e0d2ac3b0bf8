/*
 * Checks build_prompt for each prompt family, picked by the number handed to options_for. Family 3
 * builds a Gemma 4 chat turn whose system message names the target language. Families 4, 200 and
 * 255 build the generic sentence prompt. Families 0 and 1 hand off to hymt2_prompt, and family 2
 * hands off to translategemma_prompt. The FakeDetector tests show that only family 2 without a
 * given source asks the detector for the text's language.
 */
#include "core/mt/prompt.h"

#include <gtest/gtest.h>

#include <string>

#include "core/mt/tests/fake_detector.h"
#include "engine/templates.h"

namespace velloran_core::mt {
namespace {

using Glossary = std::vector<std::pair<std::string, std::string>>;

// Takes the family first, but it goes into the options last, after target, glossary and source;
// source defaults to none so the detection paths stay reachable.
TranslateOptions options_for(PromptFamily family, std::string target, Glossary glossary = {},
                             std::optional<std::string> source = std::nullopt) {
  return {std::move(target), std::move(glossary), std::move(source), family};
}

// Expected system text for a target language name; the name appears twice, once as the target and
// once for date style.
std::string gemma4_system(const std::string& name) {
  return "You translate document text to " + name +
         ". Keep numbers, URLs, email addresses, and placeholders in curly braces exactly as "
         "written; write dates the way " +
         name +
         " does. Keep the line breaks and formatting of the original. Reply with only the "
         "translation, nothing else.";
}

TEST(BuildPrompt, Gemma4Chat) {
  struct Case {
    TranslateOptions options;
    std::string text;
    std::string expected;
  };
  const std::string tail = "<turn|>\n<|turn>model\n<|channel>thought\n<channel|>";
  // The glossary is appended to the system message as quoted arrow lines; the user text loses its
  // leading blanks and trailing line feed; zh-TW is named Traditional Chinese, while an unknown
  // code such as xx is used as the name.
  const Case cases[] = {
      {options_for(3, "de"), "Hello there.",
       "<|turn>system\n" + gemma4_system("German") + "<turn|>\n<|turn>user\nHello there." + tail},
      {options_for(3, "de", {{"cat", "Katze"}, {"dog", "Hund"}}), "A cat.",
       "<|turn>system\n" + gemma4_system("German") +
           "\nAlways use these translations for specific terms:\n- \"cat\" -> \"Katze\"\n- "
           "\"dog\" -> \"Hund\"<turn|>\n<|turn>user\nA cat." +
           tail},
      {options_for(3, "fr"), "  \t Leading blanks and a line feed.\n",
       "<|turn>system\n" + gemma4_system("French") +
           "<turn|>\n<|turn>user\nLeading blanks and a line feed." + tail},
      {options_for(3, "zh-TW"), "Hi.",
       "<|turn>system\n" + gemma4_system("Traditional Chinese") + "<turn|>\n<|turn>user\nHi." +
           tail},
      {options_for(3, "xx"), "Hi.",
       "<|turn>system\n" + gemma4_system("xx") + "<turn|>\n<|turn>user\nHi." + tail},
  };
  for (const Case& c : cases) EXPECT_EQ(build_prompt(c.options, c.text), c.expected) << c.text;
}

TEST(BuildPrompt, GenericSentencePrompt) {
  struct Case {
    TranslateOptions options;
    std::string text;
    std::string expected;
  };
  // A known source is named and sv or no source gives "source-language"; the text stays untrimmed,
  // " <target>" carries the raw code, and any glossary is ignored.
  const Case cases[] = {
      {options_for(4, "de"), "Good morning.",
       "Translate the following source-language sentence into German:\nGood morning. <de>"},
      {options_for(4, "de", {}, "fr"), "Bonjour.",
       "Translate the following French sentence into German:\nBonjour. <de>"},
      {options_for(4, "de", {}, "sv"), "God morgon.",
       "Translate the following source-language sentence into German:\nGod morgon. <de>"},
      {options_for(4, "xx", {}, "en"), "  Keep my blanks \n",
       "Translate the following English sentence into xx:\n  Keep my blanks \n <xx>"},
      {options_for(200, "ja", {{"a", "b"}}, "en"), "Hi.",
       "Translate the following English sentence into Japanese:\nHi. <ja>"},
      {options_for(255, "ja", {}, "en"), "Hi.",
       "Translate the following English sentence into Japanese:\nHi. <ja>"},
  };
  for (const Case& c : cases) EXPECT_EQ(build_prompt(c.options, c.text), c.expected) << c.text;
}

TEST(BuildPrompt, HyMt2PassesNameTextAndGlossaryOn) {
  const Glossary glossary = {{"cat", "Katze"}, {"dog", "Hund"}};
  const std::string text = "  A cat and a dog.\n";
  // Families 0 and 1 differ only in the flag given to hymt2_prompt; text and glossary go on
  // untrimmed, and the target becomes its display name.
  EXPECT_EQ(build_prompt(options_for(0, "de", glossary), text),
            velloran_llm::hymt2_prompt(false, "German", text, glossary));
  EXPECT_EQ(build_prompt(options_for(1, "zh-TW", glossary), text),
            velloran_llm::hymt2_prompt(true, "Traditional Chinese", text, glossary));
  EXPECT_EQ(build_prompt(options_for(0, "xx"), text),
            velloran_llm::hymt2_prompt(false, "xx", text, {}));
}

TEST(BuildPrompt, TranslateGemmaDetectsOnlyWithoutSource) {
  const std::string text = "Nous avons marché jusqu'au vieux marché ce matin.";
  FakeDetector detector(Detection{"fra", 0.9f});
  // With no source given, the detector is asked about the text itself; fra becomes fr, the
  // glossary is dropped, and the target code passes unchanged.
  EXPECT_EQ(build_prompt(options_for(2, "de", {{"a", "b"}}), text, detector),
            velloran_llm::translategemma_prompt("fr", "de", text));
  ASSERT_EQ(detector.asked.size(), 1u);
  EXPECT_EQ(detector.asked[0], text);

  FakeDetector unused(Detection{"fra", 0.9f});
  // A given source skips detection and is passed on as is.
  EXPECT_EQ(build_prompt(options_for(2, "zh-TW", {}, "it"), text, unused),
            velloran_llm::translategemma_prompt("it", "zh-TW", text));
  EXPECT_TRUE(unused.asked.empty());
}

TEST(BuildPrompt, OtherFamiliesNeverAskTheDetector) {
  FakeDetector detector(Detection{"fra", 0.9f});
  const std::string text = "Nous avons marché jusqu'au vieux marché ce matin.";
  // None of these families consults the detector, even though no source is given.
  for (PromptFamily family : {0, 1, 3, 4, 9})
    build_prompt(options_for(family, "de"), text, detector);
  EXPECT_TRUE(detector.asked.empty());
}

}  // namespace
}  // namespace velloran_core::mt
