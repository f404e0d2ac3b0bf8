// The pipeline's detection with a prompt family that names the source in
// every prompt, and a stop raised while the greedy second pass delivers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/mt/tests/fake_detector.h"
#include "core/mt/pipeline.h"
#include "core/mt/tests/scripted_generator.h"

namespace velloran_core::mt {
namespace {

std::vector<doc::Segment> paragraphs(const std::vector<std::string>& texts) {
  std::vector<doc::Segment> segments;
  for (const std::string& text : texts) segments.push_back({text, std::nullopt, doc::SegmentKind::Paragraph});
  return segments;
}

// Every prompt of the run, batched or one by one, names the language found
// once for the whole document; no prompt asks the detector again.
TEST(PipelineDetection, TranslateGemmaDetectsOnceForTheDocument) {
  ScriptedGenerator generator;
  generator.batch_answer = [](std::size_t, const std::string&) { return std::string(); };
  generator.fail_after = {ScriptedGenerator::kNever, 0};  // pass 2 fails: one by one
  for (int i = 0; i < 8; ++i) generator.single_answers.push_back("Guten Morgen allerseits");
  FakeDetector detector(Detection{"fra", 0.9f});
  const TranslateOptions options{"de", {}, std::nullopt, prompt_family::TranslateGemma};
  const auto segments = paragraphs({"Bonjour à tous", "Comment allez-vous ce matin ?"});
  (void)translate_segments_with(
      generator, options, segments, [](std::size_t) { return true; },
      [](std::size_t, const SegOutcome&) {}, detector);

  EXPECT_EQ(detector.asked, (std::vector<std::string>{"Bonjour à tous\nComment allez-vous ce matin ?"}));
  std::vector<std::string> prompts;
  for (const auto& call : generator.batch_calls) {
    prompts.insert(prompts.end(), call.prompts.begin(), call.prompts.end());
  }
  for (const auto& call : generator.single_calls) prompts.push_back(call.prompt);
  ASSERT_EQ(generator.batch_calls.size(), 2u);
  ASSERT_FALSE(generator.single_calls.empty());
  for (const std::string& prompt : prompts) {
    EXPECT_NE(prompt.find("You are a professional French (fr) to German (de) translator."),
              std::string::npos)
        << prompt;
  }
}

// A stop asked for after a delivery of the greedy pass: the prompts still
// running are delivered and finished, nothing more is translated, and the
// result is the finished prefix.
TEST(PipelineStop, DuringTheGreedySecondPass) {
  struct Case {
    std::size_t in_flight;
    std::vector<std::size_t> delivered;  // in the second pass
    std::vector<SegOutcome> outcomes;
    std::vector<std::size_t> progress;
  } cases[] = {
      {0, {0}, {{"[Bad a]", true}}, {0, 0, 0, 1, 2}},
      {1, {0, 1}, {{"[Bad a]", true}, {"[Bad b]", true}, {"[Good c]", false}}, {0, 0, 0, 1, 2, 3}},
  };
  for (const Case& c : cases) {
    ScriptedGenerator generator;
    // The two "Bad" texts fail validation in pass 1 and pass it in pass 2.
    generator.batch_answer = [](std::size_t call, const std::string& text) -> std::string {
      return call == 0 && text.starts_with("Bad") ? "" : "[" + text + "]";
    };
    generator.in_flight_after_stop = c.in_flight;
    std::vector<std::size_t> progress;
    const auto segments = paragraphs({"Bad a", "Bad b", "Good c"});
    const TranslateOptions options{"de", {}, "en", prompt_family::Generic};
    const auto outcomes = translate_segments_with(
        generator, options, segments,
        [&](std::size_t done) {
          progress.push_back(done);
          return progress.size() < 5;  // the first delivery of pass 2 stops
        },
        [](std::size_t, const SegOutcome&) {});
    ASSERT_EQ(generator.batch_calls.size(), 2u) << c.in_flight;
    EXPECT_FLOAT_EQ(generator.batch_calls[1].options.temperature, 0.0f);
    EXPECT_EQ(generator.batch_calls[1].delivered, c.delivered) << c.in_flight;
    EXPECT_EQ(outcomes, c.outcomes) << c.in_flight;
    EXPECT_EQ(progress, c.progress) << c.in_flight;
    EXPECT_TRUE(generator.single_calls.empty()) << c.in_flight;
  }
}

}  // namespace
}  // namespace velloran_core::mt
