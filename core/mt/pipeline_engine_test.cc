// The pipeline and translate_one on the real engine with the generated
// successor model, whose answer to every Hy-MT2 prompt is the alphabet.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/mt/checks.h"
#include "core/mt/pipeline.h"
#include "core/mt/translate_one.h"
#include "engine/engine.h"
#include "platform/text.h"

namespace velloran_core::mt {
namespace {

// The test model's answer to every prompt; it passes validation for plain sentences only.
const std::string kAlphabet = "abcdefghijklmnopqrstuvwxyz";
// Target "de", no glossary and no source, so each run detects the source from the document.
const TranslateOptions kOptions{"de", {}, std::nullopt, prompt_family::HyMt2};

// Loads the engine and model once for all tests of the suite; each test opens its own session.
class PipelineOnEngine : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto engine = velloran_llm::Engine::load(VELLORAN_ENGINE_DIR);
    ASSERT_TRUE(engine.ok()) << engine.error();
    auto model = engine->load_model(
        std::filesystem::path(VELLORAN_TEST_MODELS_DIR) / "successor.gguf", 0, true, "cpu");
    ASSERT_TRUE(model.ok()) << model.error();
    // Moved to the heap so that it outlives SetUpTestSuite; TearDownTestSuite deletes it.
    model_ = new velloran_llm::Model(std::move(*model));
  }
  static void TearDownTestSuite() {
    delete model_;
    model_ = nullptr;
  }

  static velloran_llm::Session open(std::uint32_t n_seq) {
    // n_seq sets the session's slots, so the same document can be run on four slots and on one.
    auto session = model_->session_opts({1024, n_seq, false});
    EXPECT_TRUE(session.ok()) << session.error();
    return std::move(*session);
  }

  static velloran_llm::Model* model_;
};

velloran_llm::Model* PipelineOnEngine::model_ = nullptr;

// Counts the calls that reach the session, so that a batch failing and
// being replaced by one-by-one translation cannot pass unnoticed.
class CountingGenerator : public SessionGenerator {
 public:
  using SessionGenerator::SessionGenerator;
  velloran_llm::Result<std::string> generate(std::string_view prompt, const GenOptions& options,
                                             const PieceFn& on_piece) override {
    ++single_calls;
    return SessionGenerator::generate(prompt, options, on_piece);
  }
  velloran_llm::Result<std::vector<std::optional<std::string>>> generate_many(
      const std::vector<BatchPrompt>& prompts, const GenOptions& options,
      const DoneFn& on_done) override {
    batch_sizes.push_back(prompts.size());
    auto result = SessionGenerator::generate_many(prompts, options, on_done);
    // Reports a failing batch even though the pipeline would recover by translating one by one.
    EXPECT_TRUE(result.ok()) << result.error();
    return result;
  }
  int single_calls = 0;
  std::vector<std::size_t> batch_sizes;
};

// About fifty segments: distinct sentences, repeats (some with other white
// space around them), passthroughs, and texts whose answers cannot pass
// validation (a lost placeholder, or a source far longer than the answer).
std::vector<doc::Segment> document() {
  // Fifty texts in all: 30 sentences, 8 repeats, 6 passthroughs, 3 placeholder texts and 3 long
  // texts.
  std::vector<std::string> texts;
  for (int i = 0; i < 30; ++i)
    texts.push_back("Sentence number " + std::to_string(i) + " of the report.");
  // These match sentences 0, 3, 7, 12, 20 and 29 once trimmed, so they add no prompts.
  for (int i : {0, 3, 3, 7, 12, 20, 29, 29})
    texts.push_back("  Sentence number " + std::to_string(i) + " of the report.\n");
  // All six are copied unchanged without reaching the engine.
  for (const char* text : {"12", "https://example.com/a", "3.5 %", "", "anna@example.com", "—"})
    texts.push_back(text);
  // The third text repeats the first, so only two placeholder prompts are sent; the alphabet
  // answer drops the placeholder and fails.
  for (const char* text : {"Dear {name},", "Total: {amount} due", "Dear {name},"})
    texts.push_back(text);
  // 241 characters against a 26-character answer, too short for the length bound; the trailing
  // digit keeps the three texts distinct.
  const std::string long_text(240, 'w');
  for (int i = 0; i < 3; ++i) texts.push_back(long_text + std::to_string(i));
  std::vector<doc::Segment> segments;
  for (const std::string& text : texts)
    segments.push_back({text, std::nullopt, doc::SegmentKind::Paragraph});
  return segments;
}

// Runs the same document with four slots and with one, checking that both give the same outcomes
// and batch sizes.
TEST_F(PipelineOnEngine, DocumentOnFourSlotsAndOnOne) {
  const std::vector<doc::Segment> segments = document();
  ASSERT_EQ(segments.size(), 50u);
  for (std::uint32_t n_seq : {4u, 1u}) {
    SCOPED_TRACE("slots " + std::to_string(n_seq));
    velloran_llm::Session session = open(n_seq);
    CountingGenerator generator(session);
    std::vector<std::size_t> progress;
    std::map<std::size_t, SegOutcome> delivered;
    const auto outcomes = translate_segments_with(
        generator, kOptions, segments,
        [&](std::size_t done) {
          // Progress must never go down between reports.
          if (!progress.empty()) {
            EXPECT_GE(done, progress.back());
          }
          progress.push_back(done);
          return true;
        },
        [&](std::size_t index, const SegOutcome& outcome) {
          // emplace fails on a second delivery of the same index, which marks the segment as
          // delivered twice.
          EXPECT_TRUE(delivered.emplace(index, outcome).second) << "segment " << index << " twice";
        });

    ASSERT_EQ(outcomes.size(), segments.size());
    ASSERT_EQ(delivered.size(), segments.size());
    ASSERT_FALSE(progress.empty());
    // The final report counts every segment, repeats and passthroughs included.
    EXPECT_EQ(progress.back(), segments.size());
    // 30 distinct sentences, 2 placeholders and 3 long texts; the last 5
    // fail validation and go through the greedy pass.
    EXPECT_EQ(generator.batch_sizes, (std::vector<std::size_t>{35, 5}));
    // Zero single calls shows that no batch fell back to one-by-one translation.
    EXPECT_EQ(generator.single_calls, 0);

    std::map<std::string, SegOutcome> by_text;
    for (std::size_t i = 0; i < segments.size(); ++i) {
      const std::string& text = segments[i].text;
      EXPECT_EQ(delivered.at(i), outcomes[i]) << i;
      if (passthrough(text)) {
        EXPECT_EQ(outcomes[i], (SegOutcome{text, false})) << i;
      } else if (text.find('{') != std::string::npos || text.size() > 200) {
        EXPECT_EQ(outcomes[i], (SegOutcome{std::nullopt, true})) << i;
      } else {
        EXPECT_EQ(outcomes[i], (SegOutcome{kAlphabet, false})) << i;
      }
      // Repeats carry exactly the outcome of their first segment.
      const auto [it, first] = by_text.emplace(std::string(platform::trim(text)), outcomes[i]);
      if (!first) {
        EXPECT_EQ(outcomes[i], it->second) << i;
      }
    }
  }
}

TEST_F(PipelineOnEngine, TranslateOneRetriesOnceThenKeepsTheSource) {
  velloran_llm::Session session = open(1);
  EXPECT_EQ(translate_one(session, kOptions, "Good morning to all of you."),
            (SegOutcome{kAlphabet, false}));
  // The placeholder is lost in both attempts, so no translation is kept.
  EXPECT_EQ(translate_one(session, kOptions, "Dear {name},"), (SegOutcome{std::nullopt, true}));
  // A passthrough comes back exactly as given, with its surrounding blanks kept.
  EXPECT_EQ(translate_one(session, kOptions, " 42 "), (SegOutcome{" 42 ", false}));
}

}  // namespace
}  // namespace velloran_core::mt
