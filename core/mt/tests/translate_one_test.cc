/*
 * Tests the translation of one text against a scripted generator, which returns queued answers
 * from single_answers and records each request in single_calls. The cases cover the per-text token
 * budget, texts that never reach the engine, the sampled first request with its options, the
 * greedy retry after an unusable answer, and source detection for the TranslateGemma prompt
 * family. Each case uses a fresh generator, so the recorded calls belong to that case alone.
 */
#include "core/mt/translate_one.h"

#include <gtest/gtest.h>

#include <string>

#include "core/mt/prompt.h"
#include "core/mt/tests/fake_detector.h"
#include "core/mt/tests/scripted_generator.h"
#include "engine/templates.h"

namespace velloran_core::mt {
namespace {

// Shared options for the Generic prompt family. The third field is set here, while the detection
// test leaves it empty so that the source language has to be detected.
const TranslateOptions kOptions{"de", {}, "en", prompt_family::Generic};

TEST(TokenLimit, WordsOrCharactersClamped) {
  struct Case {
    std::string text;
    std::size_t expected;
  };
  std::string one_letter_words, accented;
  for (int i = 0; i < 100; ++i) one_letter_words += "a ";
  for (int i = 0; i < 30; ++i) accented += "é";
  // Each expectation follows max(words, chars / 3) * 4 + 64, clamped to 96..3072. For example, 27
  // chars give 9 units and 100; 100 one-letter words beat 200 / 3 = 66 and give 464; 3000 chars
  // give 4064, cut to 3072. The 30 "é" give 10 units (104), which shows that characters are
  // counted, not the 60 bytes.
  const Case cases[] = {
      {"", 96},
      {"Hello there", 96},                   // 11 chars, 2 words
      {"abcdefgh ijklmnop qrstuvwx", 96},    // 26 chars, 3 words
      {"abcdefgh ijklmnop qrstuvwxy", 100},  // 27 chars, 3 words
      {one_letter_words, 464},               // 200 chars, 100 words
      {std::string(300, 'x'), 464},
      {std::string(3000, 'x'), 3072},
      {accented, 104},  // 30 characters in 60 bytes
  };
  for (const Case& c : cases) EXPECT_EQ(token_limit(c.text), c.expected) << "'" << c.text << "'";
}

TEST(TranslateOne, PassthroughTextsSkipTheEngine) {
  // Blank, numeric, URL and e-mail texts come back unchanged with retried false.
  for (const std::string text :
       {"", "  ", "12 345,6 %", "https://example.com/x", " anna@example.com "}) {
    ScriptedGenerator generator;
    EXPECT_EQ(translate_one(generator, kOptions, text), (SegOutcome{text, false})) << text;
    // No generate call at all, not even one for the first attempt.
    EXPECT_TRUE(generator.single_calls.empty());
  }
}

TEST(TranslateOne, FirstValidAnswerIsSampled) {
  ScriptedGenerator generator;
  // The answer is wrapped in quotes, while the expected outcome is not, so the cleaning step
  // strips them.
  generator.single_answers = {"\"Guten Morgen, Welt.\""};
  const std::string text = "Good morning, world.";
  EXPECT_EQ(translate_one(generator, kOptions, text), (SegOutcome{"Guten Morgen, Welt.", false}));
  ASSERT_EQ(generator.single_calls.size(), 1u);
  const auto& call = generator.single_calls[0];
  EXPECT_EQ(call.prompt, build_prompt(kOptions, text));
  // "Good morning, world." has 20 chars and 3 words: max(3, 6) * 4 + 64 = 88, raised to the floor
  // of 96.
  EXPECT_EQ(call.options.max_tokens, 96u);
  EXPECT_FLOAT_EQ(call.options.temperature, 0.2f);
  EXPECT_EQ(call.options.top_k, 64);
  EXPECT_FLOAT_EQ(call.options.top_p, 0.95f);
  // 24301 is kSeed (0x5EED) in decimal.
  EXPECT_EQ(call.options.seed, 24301u);
}

TEST(TranslateOne, GreedyRetryAfterAnUnusableAnswer) {
  struct Case {
    const char* name;
    std::deque<std::optional<std::string>> answers;
    SegOutcome expected;
  };
  // In every case exactly two calls are made, so the first answer was refused each time. A dropped
  // {name} placeholder, an engine error (nullopt) and an answer that is empty after its quotes are
  // removed all lead to the retry.
  const Case cases[] = {
      {"placeholder lost, then kept",
       {"Hallo Name, willkommen", "Hallo {name}, willkommen"},
       {"Hallo {name}, willkommen", true}},
      {"engine error, then valid",
       {std::nullopt, "Hallo {name}, willkommen"},
       {"Hallo {name}, willkommen", true}},
      {"empty after cleaning, then valid",
       {"\"\"", "Hallo {name}, willkommen"},
       {"Hallo {name}, willkommen", true}},
      {"both invalid", {"", "Hallo Name"}, {std::nullopt, true}},
      {"both engine errors", {std::nullopt, std::nullopt}, {std::nullopt, true}},
      {"valid, then engine error", {"x", std::nullopt}, {std::nullopt, true}},
  };
  const std::string text = "Hello {name}, welcome";
  for (const Case& c : cases) {
    ScriptedGenerator generator;
    generator.single_answers = c.answers;
    EXPECT_EQ(translate_one(generator, kOptions, text), c.expected) << c.name;
    ASSERT_EQ(generator.single_calls.size(), 2u) << c.name;
    const auto& first = generator.single_calls[0];
    const auto& retry = generator.single_calls[1];
    // The retry repeats the prompt and the token budget and changes only the temperature, to 0;
    // the seed stays the same.
    EXPECT_EQ(retry.prompt, first.prompt) << c.name;
    EXPECT_EQ(retry.options.max_tokens, first.options.max_tokens) << c.name;
    EXPECT_FLOAT_EQ(retry.options.temperature, 0.0f) << c.name;
    EXPECT_EQ(retry.options.seed, 24301u) << c.name;
  }
}

TEST(TranslateOne, DetectsTheSourceForTranslateGemma) {
  ScriptedGenerator generator;
  generator.single_answers = {"Guten Morgen, wie geht es euch allen?"};
  // The detector reports "fra"; the expected prompt receives it as "fr", with "de" as the target.
  FakeDetector detector(Detection{"fra", 1});
  const TranslateOptions options{"de", {}, std::nullopt, prompt_family::TranslateGemma};
  const std::string text = "Bonjour, comment allez-vous tous ?";
  translate_one(generator, options, text, detector);
  ASSERT_EQ(generator.single_calls.size(), 1u);
  EXPECT_EQ(generator.single_calls[0].prompt,
            velloran_llm::translategemma_prompt("fr", "de", text));
}

}  // namespace
}  // namespace velloran_core::mt
