// Batched generation on the real engine: the shared prefix, slots that take
// the next prompt as they finish, budgets, stopping, skipped prompts and the
// statistics lines, with the KV cache checked after every call.
#include <algorithm>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/session.h"
#include "engine/session_test_support.h"
#include "platform/utf8.h"

namespace velloran_llm::testing {
namespace {

using Results = std::vector<std::optional<std::string>>;

// The successor model's completion of a prompt that ends in a small letter.
std::string alphabet_after(char letter) {
  std::string rest;
  for (char c = static_cast<char>(letter + 1); c <= 'z'; ++c) rest += c;
  return rest;
}

class GenerateManyTest : public ::testing::Test {
 protected:
  Session open(std::uint32_t n_seq, std::uint32_t n_ctx = 256) {
    auto session = model_.session_opts({n_ctx, n_seq, false});
    EXPECT_TRUE(session.ok()) << session.error();
    return std::move(*session);
  }

  // Sequence 0 holds exactly the cached prefix; every slot sequence is empty.
  static void expect_parallel_cache(const Session& session) {
    auto prefix = static_cast<llama_pos>(session.cached_tokens().size());
    EXPECT_EQ(kv_range(session, 0), prefix > 0 ? std::pair(0, prefix - 1) : std::pair(-1, -1));
    for (std::size_t s = 1; s <= session.n_seq(); ++s) {
      EXPECT_EQ(kv_range(session, static_cast<llama_seq_id>(s)), std::pair(-1, -1)) << "sequence " << s;
    }
  }

  // Runs a batch and records the order in which completions were delivered.
  Results run(Session& session, const std::vector<BatchPrompt>& prompts,
              std::vector<std::size_t>* delivered = nullptr, std::size_t stop_after = SIZE_MAX) {
    std::size_t calls = 0;
    auto results = session.generate_many(prompts, kGreedy, [&](std::size_t index, const std::string&) {
      if (delivered) delivered->push_back(index);
      return ++calls < stop_after;
    });
    EXPECT_TRUE(results.ok()) << results.error();
    return results.ok() ? *results : Results{};
  }

  Engine engine_ = load_engine();
  Model model_ = load_cpu_model(engine_, "successor.gguf");
};

TEST_F(GenerateManyTest, EmptyListLeavesTheSessionAlone) {
  Session session = open(4);
  ASSERT_TRUE(session.generate("abc", kGreedy, nullptr).ok());
  bool called = false;
  auto results = session.generate_many({}, kGreedy, [&](std::size_t, const std::string&) {
    called = true;
    return true;
  });
  ASSERT_TRUE(results.ok()) << results.error();
  EXPECT_TRUE(results->empty());
  EXPECT_FALSE(called);
  EXPECT_EQ(session.cached_tokens(), (std::vector<llama_token>{97, 98, 99}));
  EXPECT_EQ(kv_range(session, 0), std::pair(0, 2 + 23));
}

TEST_F(GenerateManyTest, OnePromptOnFourSlotsIsSingleGeneration) {
  Session single = open(1);
  GenOptions options = kGreedy;
  options.max_tokens = 5;
  auto expected = single.generate("abc", options, nullptr);
  ASSERT_TRUE(expected.ok()) << expected.error();

  Session session = open(4);
  std::vector<std::size_t> delivered;
  Results results = run(session, {{"abc", 5}}, &delivered);
  EXPECT_EQ(results, Results{*expected});
  EXPECT_EQ(delivered, std::vector<std::size_t>{0});
  EXPECT_EQ(session.cached_tokens(), single.cached_tokens());
  EXPECT_EQ(kv_range(session, 0), kv_range(single, 0));
}

TEST_F(GenerateManyTest, SlotsTakeTheNextPromptAsTheyFinish) {
  Session session = open(4);
  const std::string letters = "atmxcwpyer";
  std::vector<std::string> texts;
  for (char letter : letters) texts.push_back(std::string("Q: ") + letter);
  std::vector<BatchPrompt> prompts;
  for (const std::string& text : texts) prompts.push_back({text, 100});

  std::vector<std::size_t> delivered;
  Results results = run(session, prompts, &delivered);
  ASSERT_EQ(results.size(), letters.size());
  for (std::size_t i = 0; i < letters.size(); ++i) {
    EXPECT_EQ(results[i], alphabet_after(letters[i])) << "prompt " << i;
  }

  // The order four slots finish in: a prompt whose completion has n letters
  // takes n + 1 steps (the last one samples the end), and a slot that
  // finishes takes the next prompt before the following step.
  std::vector<std::size_t> expected;
  std::vector<std::optional<std::pair<std::size_t, std::size_t>>> slots(4);  // prompt, steps left
  for (std::size_t next = 0;;) {
    for (auto& slot : slots) {
      if (!slot && next < letters.size()) {
        slot = std::pair(next, alphabet_after(letters[next]).size() + 1);
        ++next;
      }
    }
    bool active = false;
    for (auto& slot : slots) {
      if (!slot) continue;
      active = true;
      if (--slot->second == 0) {
        expected.push_back(slot->first);
        slot.reset();
      }
    }
    if (!active) break;
  }
  EXPECT_EQ(delivered, expected);
  EXPECT_NE(delivered.front(), 0u);

  EXPECT_EQ(session.cached_tokens(), *session.tokenize_prompt("Q: "));
  expect_parallel_cache(session);
}

TEST_F(GenerateManyTest, SharedPrefixIsDecodedOnceAndKeptForTheNextCall) {
  Session session = open(4);
  DecodeCounter counter(session);
  std::vector<BatchPrompt> prompts{{"abcdef", 100}, {"abcdefg", 100}};

  ::testing::internal::CaptureStderr();
  ScopedEnv stats("VELLORAN_LLM_STATS", "");
  Results first = run(session, prompts);
  EXPECT_EQ(first, (Results{alphabet_after('f'), alphabet_after('g')}));
  // One shorter than the shorter prompt, so each has a token of its own.
  EXPECT_EQ(session.cached_tokens(), (std::vector<llama_token>{97, 98, 99, 100, 101}));
  expect_parallel_cache(session);
  // Prefix 5, one prefill token ('f' of the longer prompt), then 21 steps
  // with two rows until the shorter one finishes.
  EXPECT_EQ(counter.since_mark(), 5 + 1 + 41);

  counter.mark();
  Results second = run(session, prompts);
  EXPECT_EQ(second, first);
  EXPECT_EQ(counter.since_mark(), 1 + 41);
  expect_parallel_cache(session);

  std::string lines = ::testing::internal::GetCapturedStderr();
  const std::string stats_lines =
      R"(\[velloran-llm\] prefix copies: 2 for 2 prompts / 4 slots\n)"
      R"(\[velloran-llm\] generate_many: 2 prompts, prefix 5 tok \(reused REUSED\), 1 prompt tok in )"
      R"(\d+\.\d\ds, 21 steps / 41 gen tok in \d+\.\d\ds total \(\d+\.\d tok/s, 2\.0 tok/step\)\n)";
  std::string both = std::regex_replace(stats_lines, std::regex("REUSED"), "0") +
                     std::regex_replace(stats_lines, std::regex("REUSED"), "5");
  EXPECT_TRUE(std::regex_match(lines, std::regex(both))) << lines;
}

TEST_F(GenerateManyTest, PromptsWithNothingInCommonShareNoPrefix) {
  Session session = open(4);
  ASSERT_TRUE(session.generate("abc", kGreedy, nullptr).ok());
  ::testing::internal::CaptureStderr();
  ScopedEnv stats("VELLORAN_LLM_STATS", "1");
  Results results = run(session, {{"ab", 100}, {"xy", 100}, {"q", 100}});
  std::string lines = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(results, (Results{alphabet_after('b'), alphabet_after('y'), alphabet_after('q')}));
  EXPECT_TRUE(session.cached_tokens().empty());
  expect_parallel_cache(session);
  EXPECT_NE(lines.find("prefix copies: 0 for 3 prompts / 4 slots\n"), std::string::npos) << lines;
  EXPECT_NE(lines.find("prefix 0 tok (reused 0)"), std::string::npos) << lines;
}

TEST_F(GenerateManyTest, StatisticsOnlyWhenAsked) {
  Session session = open(4);
  ScopedEnv stats("VELLORAN_LLM_STATS", std::nullopt);
  ::testing::internal::CaptureStderr();
  run(session, {{"ab", 3}, {"ac", 3}});
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(GenerateManyTest, EachPromptHasItsOwnBudget) {
  Session session = open(4);
  Results results = run(session, {{"Q: a", 0}, {"Q: b", 2}, {"Q: c", 100}});
  // A limit of 0 still gives the one token the first step samples.
  EXPECT_EQ(results, (Results{"b", "cd", alphabet_after('c')}));
  expect_parallel_cache(session);
}

TEST_F(GenerateManyTest, EverySlotDrawsWithASeedOfItsOwn) {
  Model random = load_cpu_model(engine_, "random.gguf");
  auto session = random.session_opts({256, 4, false});
  ASSERT_TRUE(session.ok()) << session.error();
  std::vector<BatchPrompt> same(4, BatchPrompt{"hello", 12});
  auto distinct = [&](float temperature) {
    auto results = session->generate_many(same, {12, temperature, 64, 0.95f, 24301}, nullptr);
    EXPECT_TRUE(results.ok()) << results.error();
    std::vector<std::string> texts;
    for (const auto& text : *results) texts.push_back(text.value_or("(none)"));
    std::sort(texts.begin(), texts.end());
    return std::unique(texts.begin(), texts.end()) - texts.begin();
  };
  EXPECT_EQ(distinct(0.0f), 1);   // greedy: one answer
  EXPECT_GT(distinct(1.5f), 1);   // seeds 24301 + index: the draws part
  expect_parallel_cache(*session);
}

TEST_F(GenerateManyTest, StopAdmitsNothingMoreButFinishesWhatRuns) {
  Session session = open(4);
  std::vector<std::string> texts;
  for (char letter : std::string("abcdefghij")) texts.push_back(std::string("Q: ") + letter);
  std::vector<BatchPrompt> prompts;
  for (const std::string& text : texts) prompts.push_back({text, 100});

  std::vector<std::size_t> delivered;
  Results results = run(session, prompts, &delivered, /*stop_after=*/1);
  // The four running prompts finish, the last letter first.
  EXPECT_EQ(delivered, (std::vector<std::size_t>{3, 2, 1, 0}));
  for (std::size_t i = 0; i < results.size(); ++i) {
    if (i < 4) {
      EXPECT_EQ(results[i], alphabet_after(static_cast<char>('a' + i))) << i;
    } else {
      EXPECT_EQ(results[i], std::nullopt) << i;
    }
  }
  expect_parallel_cache(session);
}

TEST_F(GenerateManyTest, PromptsThatCannotRunAreSkipped) {
  Session session = open(4);  // 256 tokens per sequence
  std::string too_long = "Q: " + std::string(250, 'a');
  // 248 tokens leave no room under the 8-token margin; 247 leave room for one.
  std::string just_too_long = "Q: " + std::string(245, 'a');
  std::string longest = "Q: " + std::string(244, 'a');
  Results results = run(session, {{"Q: a", 100}, {too_long, 100}, {"", 100}, {"Q: x", 100},
                                  {just_too_long, 100}, {longest, 100}});
  EXPECT_EQ(results, (Results{alphabet_after('a'), std::nullopt, std::nullopt, alphabet_after('x'),
                              std::nullopt, "b"}));
  expect_parallel_cache(session);

  // A pass in which every slot met a prompt it had to skip does not end the
  // batch: the prompts behind them still run.
  results = run(session, {{too_long, 100}, {too_long, 100}, {too_long, 100}, {too_long, 100},
                          {"Q: v", 100}, {"Q: w", 100}});
  EXPECT_EQ(results, (Results{std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                              alphabet_after('v'), alphabet_after('w')}));
  expect_parallel_cache(session);
}

TEST_F(GenerateManyTest, LongPrefixAndPrefillsGoInBatchSizedChunks) {
  Session session = open(2, 1024);
  DecodeCounter counter(session);
  // A 600-token shared prefix: decoded into sequence 0 in two chunks.
  std::string dots(600, '.');
  std::string shared_a = dots + "x", shared_b = dots + "v";
  Results results = run(session, {{shared_a, 100}, {shared_b, 100}});
  EXPECT_EQ(results, (Results{alphabet_after('x'), alphabet_after('v')}));
  EXPECT_EQ(session.cached_tokens().size(), 600u);
  // The prefix, no prefill, then 3 steps of two rows and 2 of one.
  EXPECT_EQ(counter.since_mark(), 600 + 3 * 2 + 2);
  expect_parallel_cache(session);

  // Nothing shared: two 601-token remainders prefilled together, 1202 tokens
  // in three decode calls; the last token of each is left for the first step.
  counter.mark();
  std::string own_a = "1" + dots + "a", own_b = "2" + dots + "b";
  results = run(session, {{own_a, 3}, {own_b, 3}});
  EXPECT_EQ(results, (Results{"bcd", "cde"}));
  EXPECT_EQ(counter.since_mark(), 1202 + 2 * 3);
  expect_parallel_cache(session);
}

TEST_F(GenerateManyTest, ParallelOutputIsMadeValidUtf8) {
  // The random model's greedy answer to "abc" is not valid UTF-8: on its own
  // it fails, in parallel slots the bad bytes become U+FFFD.
  Model random = load_cpu_model(engine_, "random.gguf");
  auto session = random.session_opts({256, 2, false});
  ASSERT_TRUE(session.ok()) << session.error();
  auto results = session->generate_many({{"abc", 8}, {"abc", 8}}, {8, 0.0f, 64, 0.95f, 0}, nullptr);
  ASSERT_TRUE(results.ok()) << results.error();
  for (const auto& text : *results) {
    ASSERT_TRUE(text.has_value());
    EXPECT_TRUE(platform::is_valid_utf8(*text)) << *text;
    EXPECT_NE(text->find("\xEF\xBF\xBD"), std::string::npos) << *text;
  }
}

TEST_F(GenerateManyTest, UntokenisablePromptFailsBeforeAnythingChanges) {
  Session session = open(4);
  run(session, {{"Q: a", 2}, {"Q: b", 2}});
  std::vector<llama_token> before = session.cached_tokens();
  auto results = session.generate_many({{"Q: a", 2}, {std::string_view("Q\0", 2), 2}}, kGreedy, nullptr);
  ASSERT_FALSE(results.ok());
  EXPECT_EQ(results.error().message(), "prompt contains NUL byte");
  EXPECT_EQ(session.cached_tokens(), before);
  expect_parallel_cache(session);
}

TEST_F(GenerateManyTest, SequentialModeRunsPromptsInOrder) {
  Session session = open(1);
  std::vector<std::size_t> delivered;
  Results results = run(session, {{"Q: w", 100}, {"Q: a", 0}, {"Q: y", 100}}, &delivered);
  // A limit of 0 gives an empty completion here.
  EXPECT_EQ(results, (Results{"xyz", "", "z"}));
  EXPECT_EQ(delivered, (std::vector<std::size_t>{0, 1, 2}));

  delivered.clear();
  results = run(session, {{"Q: w", 100}, {"Q: a", 100}}, &delivered, /*stop_after=*/1);
  EXPECT_EQ(results, (Results{"xyz", std::nullopt}));

  delivered.clear();
  auto failed = session.generate_many({{"Q: w", 100}, {std::string(300, 'a'), 100}}, kGreedy,
                                      [&](std::size_t index, const std::string&) {
                                        delivered.push_back(index);
                                        return true;
                                      });
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message(), "prompt too long: 300 tokens for a 256 token context");
  EXPECT_EQ(delivered, std::vector<std::size_t>{0});
}

}  // namespace
}  // namespace velloran_llm::testing
