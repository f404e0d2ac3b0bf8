// The pipeline and translate_one on the real engine with generated models:
// the successor model, whose answer to every Hy-MT2 prompt is the alphabet,
// and the random model, whose nonsense (often ill-formed UTF-8) exercises
// validation failures and engine errors.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/mt/checks.h"
#include "core/mt/pipeline.h"
#include "core/mt/translate_one.h"
#include "engine/engine.h"
#include "platform/text.h"

namespace velloran_core::mt {
namespace {

const std::string kAlphabet = "abcdefghijklmnopqrstuvwxyz";
const TranslateOptions kOptions{"de", {}, std::nullopt, prompt_family::HyMt2};

class PipelineOnEngine : public ::testing::Test {
 protected:
  static void TearDownTestSuite() { models_.clear(); }

  static velloran_llm::Session open(const char* model_file, std::uint32_t n_seq) {
    auto& model = models_[model_file];
    if (!model) {
      auto engine = velloran_llm::Engine::load(VELLORAN_ENGINE_DIR);
      EXPECT_TRUE(engine.ok()) << engine.error();
      auto loaded = engine->load_model(std::filesystem::path(VELLORAN_TEST_MODELS_DIR) / model_file,
                                       0, true, "cpu");
      EXPECT_TRUE(loaded.ok()) << loaded.error();
      model = std::make_unique<velloran_llm::Model>(std::move(*loaded));
    }
    auto session = model->session_opts({1024, n_seq, false});
    EXPECT_TRUE(session.ok()) << session.error();
    return std::move(*session);
  }

  static std::map<std::string, std::unique_ptr<velloran_llm::Model>> models_;
};

std::map<std::string, std::unique_ptr<velloran_llm::Model>> PipelineOnEngine::models_;

// Counts the calls that reach the session.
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
    batch_failures += !result.ok();
    return result;
  }
  int single_calls = 0;
  int batch_failures = 0;
  std::vector<std::size_t> batch_sizes;
};

// Fifty segments: distinct sentences, repeats (some with other white space
// around them), passthroughs, and texts whose answers cannot pass validation
// (a lost placeholder, or a source far longer than any answer).
std::vector<doc::Segment> document() {
  std::vector<std::string> texts;
  for (int i = 0; i < 30; ++i) {
    texts.push_back("Sentence number " + std::to_string(i) + " of the report.");
  }
  for (int i : {0, 3, 3, 7, 12, 20, 29, 29}) {
    texts.push_back("  Sentence number " + std::to_string(i) + " of the report.\n");
  }
  for (const char* text : {"12", "https://example.com/a", "3.5 %", "", "anna@example.com", "—"}) {
    texts.push_back(text);
  }
  for (const char* text : {"Dear {name},", "Total: {amount} due", "Dear {name},"}) {
    texts.push_back(text);
  }
  const std::string long_text(240, 'w');
  for (int i = 0; i < 3; ++i) texts.push_back(long_text + std::to_string(i));
  std::vector<doc::Segment> segments;
  for (const std::string& text : texts) {
    segments.push_back({text, std::nullopt, doc::SegmentKind::Paragraph});
  }
  return segments;
}

// Runs the document and checks what holds for any model: one outcome per
// segment, each finished segment reported once with its final outcome,
// progress never falling and ending at the number reported, repeats sharing
// their first segment's outcome, and every accepted text a valid answer.
std::vector<SegOutcome> run_and_check(Generator& generator,
                                      const std::vector<doc::Segment>& segments) {
  std::vector<std::size_t> progress;
  std::map<std::size_t, SegOutcome> reported;
  const auto outcomes = translate_segments_with(
      generator, kOptions, segments,
      [&](std::size_t done) {
        if (!progress.empty()) {
          EXPECT_GE(done, progress.back());
        }
        progress.push_back(done);
        return true;
      },
      [&](std::size_t index, const SegOutcome& outcome) {
        EXPECT_TRUE(reported.emplace(index, outcome).second) << "segment " << index << " twice";
      });

  EXPECT_EQ(outcomes.size(), segments.size());
  EXPECT_FALSE(progress.empty());
  if (outcomes.size() != segments.size() || progress.empty()) return outcomes;
  EXPECT_EQ(progress.back(), reported.size());
  std::map<std::string, SegOutcome> by_text;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const std::string& text = segments[i].text;
    const auto it = reported.find(i);
    if (it != reported.end()) {
      EXPECT_EQ(it->second, outcomes[i]) << i;
    } else {
      EXPECT_EQ(outcomes[i], (SegOutcome{std::nullopt, true})) << i;
    }
    if (passthrough(text)) {
      EXPECT_EQ(outcomes[i], (SegOutcome{text, false})) << i;
      continue;
    }
    if (outcomes[i].text) {
      EXPECT_TRUE(validate(text, *outcomes[i].text)) << i;
    }
    const auto [first, inserted] = by_text.emplace(std::string(platform::trim(text)), outcomes[i]);
    if (!inserted) {
      EXPECT_EQ(outcomes[i], first->second) << i;
    }
  }
  return outcomes;
}

TEST_F(PipelineOnEngine, DocumentOnFourSlotsAndOnOne) {
  const std::vector<doc::Segment> segments = document();
  ASSERT_EQ(segments.size(), 50u);
  for (std::uint32_t n_seq : {4u, 1u}) {
    SCOPED_TRACE("slots " + std::to_string(n_seq));
    velloran_llm::Session session = open("successor.gguf", n_seq);
    CountingGenerator generator(session);
    const auto outcomes = run_and_check(generator, segments);
    ASSERT_EQ(outcomes.size(), segments.size());
    // 30 distinct sentences, 2 placeholder texts and 3 long ones; the last 5
    // fail validation and go through the greedy pass.
    EXPECT_EQ(generator.batch_sizes, (std::vector<std::size_t>{35, 5}));
    EXPECT_EQ(generator.batch_failures, 0);
    EXPECT_EQ(generator.single_calls, 0);
    for (std::size_t i = 0; i < segments.size(); ++i) {
      const std::string& text = segments[i].text;
      if (passthrough(text)) continue;
      const bool hopeless = text.find('{') != std::string::npos || text.size() > 200;
      const SegOutcome expected =
          hopeless ? SegOutcome{std::nullopt, true} : SegOutcome{kAlphabet, false};
      EXPECT_EQ(outcomes[i], expected) << i;
    }
  }
}

TEST_F(PipelineOnEngine, RandomModelKeepsTheInvariants) {
  const std::vector<doc::Segment> segments = document();
  for (std::uint32_t n_seq : {4u, 1u}) {
    SCOPED_TRACE("slots " + std::to_string(n_seq));
    velloran_llm::Session session = open("random.gguf", n_seq);
    CountingGenerator generator(session);
    run_and_check(generator, segments);
    EXPECT_FALSE(generator.batch_sizes.empty());
    // One slot decodes one prompt after the other and fails the whole batch
    // on ill-formed output; the rest then goes one by one.
    if (generator.batch_failures > 0) {
      EXPECT_GT(generator.single_calls, 0);
    }
  }
}

TEST_F(PipelineOnEngine, TranslateOneRetriesOnceThenKeepsTheSource) {
  velloran_llm::Session session = open("successor.gguf", 1);
  EXPECT_EQ(translate_one(session, kOptions, "Good morning to all of you."),
            (SegOutcome{kAlphabet, false}));
  EXPECT_EQ(translate_one(session, kOptions, "Dear {name},"), (SegOutcome{std::nullopt, true}));
  EXPECT_EQ(translate_one(session, kOptions, " 42 "), (SegOutcome{" 42 ", false}));
}

}  // namespace
}  // namespace velloran_core::mt
