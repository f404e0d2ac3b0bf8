// Single generation on the real engine: prefix reuse, limits, sampling and
// the piece callback, with the KV cache checked after every call.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/session.h"
#include "engine/session_test_support.h"

namespace velloran_llm::testing {
namespace {

// Keeps each loaded model in models_, owned by the fixture, so the model outlives the session
// handed to the test; that session has n_ctx tokens, one sequence and flash attention off.
class GenerateTest : public ::testing::Test {
 protected:
  Session open(const char* file, std::uint32_t n_ctx = 512) {
    models_.push_back(std::make_unique<Model>(load_cpu_model(engine_, file)));
    auto session = models_.back()->session_opts({n_ctx, 1, false});
    EXPECT_TRUE(session.ok()) << session.error();
    return std::move(*session);
  }

  // Sequence 0 holds the cached prompt from position 0, then what was generated.
  static void expect_cache(const Session& session, std::size_t generated) {
    auto [min, max] = kv_range(session, 0);
    // An empty cache must report -1 for both ends of sequence 0, so a session that cached nothing
    // is checked too.
    if (session.cached_tokens().empty()) {
      EXPECT_EQ(min, -1);
      EXPECT_EQ(max, -1);
      return;
    }
    EXPECT_EQ(min, 0);
    // Prompt tokens and generated ones fill consecutive positions: for "abc" and 23 generated
    // letters the last position is 3 + 23 - 1 = 25.
    EXPECT_EQ(max, static_cast<llama_pos>(session.cached_tokens().size() + generated) - 1);
  }

  Engine engine_ = load_engine();
  std::vector<std::unique_ptr<Model>> models_;
};

TEST_F(GenerateTest, SuccessorModelContinuesTheAlphabet) {
  Session session = open("successor.gguf");
  struct Case {
    const char* prompt;
    const char* completion;
  };
  // Each case checks that only the prompt's tokens are recorded as cached while the KV cache also
  // holds the completion; "z" gives nothing, so only its prompt stays.
  for (Case c : {Case{"abc", "defghijklmnopqrstuvwxyz"}, Case{"y", "z"}, Case{"z", ""},
                 Case{"<|startoftext|>q<|extra_0|>", "abcdefghijklmnopqrstuvwxyz"}}) {
    auto text = session.generate(c.prompt, kGreedy, nullptr);
    ASSERT_TRUE(text.ok()) << text.error();
    EXPECT_EQ(*text, c.completion) << c.prompt;
    EXPECT_EQ(session.cached_tokens(), *session.tokenize_prompt(c.prompt));
    // The completion's byte length serves as its token count because each letter is one token in
    // this vocabulary.
    expect_cache(session, std::string(c.completion).size());
  }
}

TEST_F(GenerateTest, DecodesOnlyWhatTheCacheDoesNotHold) {
  Session session = open("successor.gguf");
  DecodeCounter counter(session);
  // Each '.' is one token, so the instruction is 300 tokens and, with "1", the prompt is 301.
  std::string instruction(300, '.');
  GenOptions options = kGreedy;
  options.max_tokens = 3;

  // A fresh prompt is decoded whole; after "1": 'a' 'b' 'c', each decoded.
  ASSERT_TRUE(session.generate(instruction + "1", options, nullptr).ok());
  EXPECT_EQ(counter.since_mark(), 301 + 3);
  expect_cache(session, 3);

  // The same prompt again: only its last token, for fresh logits.
  counter.mark();
  auto again = session.generate(instruction + "1", options, nullptr);
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(*again, "abc");
  EXPECT_EQ(counter.since_mark(), 1 + 3);
  expect_cache(session, 3);

  // A prompt sharing the 300-token instruction: only its own two tokens.
  counter.mark();
  auto other = session.generate(instruction + "uv", options, nullptr);
  ASSERT_TRUE(other.ok()) << other.error();
  EXPECT_EQ(*other, "wxy");
  EXPECT_EQ(counter.since_mark(), 2 + 3);
  // Only prompt tokens count as cached: the 300 shared ones plus "uv", while the three generated
  // tokens sit in the KV cache beyond them.
  EXPECT_EQ(session.cached_tokens().size(), 302u);
  expect_cache(session, 3);

  // Nothing in common: the cache starts over.
  counter.mark();
  ASSERT_TRUE(session.generate("ab", options, nullptr).ok());
  EXPECT_EQ(counter.since_mark(), 2 + 3);
  expect_cache(session, 3);
}

TEST_F(GenerateTest, LongPromptIsDecodedInBatchSizedChunks) {
  Session session = open("successor.gguf", 1024);
  DecodeCounter counter(session);
  GenOptions options = kGreedy;
  options.max_tokens = 2;
  auto text = session.generate(std::string(700, '.') + "w", options, nullptr);
  ASSERT_TRUE(text.ok()) << text.error();
  EXPECT_EQ(*text, "xy");
  // The 701 prompt tokens exceed kBatchSize of 512, so they reach the engine in more than one
  // call; the counted total must still be each token exactly once plus the two generated.
  EXPECT_EQ(counter.since_mark(), 701 + 2);
  expect_cache(session, 2);
}

TEST_F(GenerateTest, PromptTooLongBoundary) {
  Session session = open("successor.gguf", 256);
  ASSERT_EQ(session.api().llama_n_ctx_seq(session.context()), 256u);
  ASSERT_TRUE(session.generate("abc", kGreedy, nullptr).ok());
  std::vector<llama_token> before = session.cached_tokens();

  // 248 one-letter tokens are the first length refused in a 256-token context; the refusal leaves
  // cached_tokens and the KV cache (3 prompt tokens plus 23 generated) as the "abc" run left them.
  auto too_long = session.generate(std::string(248, 'a'), kGreedy, nullptr);
  ASSERT_FALSE(too_long.ok());
  EXPECT_EQ(too_long.error().message(), "prompt too long: 248 tokens for a 256 token context");
  EXPECT_EQ(session.cached_tokens(), before);
  expect_cache(session, 23);

  // At 247 prompt tokens the prompt is accepted, but generation stops after a single token.
  auto fits = session.generate(std::string(247, 'a'), kGreedy, nullptr);
  ASSERT_TRUE(fits.ok()) << fits.error();
  EXPECT_EQ(*fits, "b");  // room for one token only
  expect_cache(session, 1);
}

TEST_F(GenerateTest, ZeroTokenLimitCachesThePromptAndReturnsNothing) {
  Session session = open("successor.gguf");
  GenOptions options = kGreedy;
  options.max_tokens = 0;
  // With a zero limit the prompt is still decoded and cached, but no positions are added for
  // output.
  auto text = session.generate("abc", options, nullptr);
  ASSERT_TRUE(text.ok()) << text.error();
  EXPECT_EQ(*text, "");
  EXPECT_EQ(session.cached_tokens(), (std::vector<llama_token>{97, 98, 99}));
  expect_cache(session, 0);
}

TEST_F(GenerateTest, TemperatureZeroOrBelowIsGreedyWhateverTheSeed) {
  Session session = open("random.gguf");
  // What a run produced: its pieces and its result or error.
  auto transcript = [&](float temperature, std::uint32_t seed) {
    std::string pieces;
    auto text = session.generate("hello", {12, temperature, 64, 0.95f, seed},
                                 [&](std::string_view piece) { pieces += piece; pieces += '|'; });
    return pieces + (text.ok() ? "ok " + *text : "error " + text.error().message());
  };
  std::string greedy = transcript(0.0f, 1);
  EXPECT_EQ(transcript(0.0f, 999), greedy);
  EXPECT_EQ(transcript(-1.0f, 7), greedy);

  // Sampling does draw on the seed: some seed departs from the greedy run.
  bool departs = false;
  // Up to eight seeds are tried at temperature 1.5 because one seed alone might match the greedy
  // text by chance; the first difference ends the loop.
  for (std::uint32_t seed = 1; seed <= 8 && !departs; ++seed) {
    departs = transcript(1.5f, seed) != greedy;
  }
  EXPECT_TRUE(departs);
}

TEST_F(GenerateTest, ModelThatEndsAtOnceGivesEmptyText) {
  Session session = open("always-end.gguf");
  int pieces = 0;
  // The callback must never fire, and the KV cache holds only the prompt, with no position for the
  // ending token.
  auto text = session.generate("hello world", kGreedy, [&](std::string_view) { ++pieces; });
  ASSERT_TRUE(text.ok()) << text.error();
  EXPECT_EQ(*text, "");
  EXPECT_EQ(pieces, 0);
  expect_cache(session, 0);
}

TEST_F(GenerateTest, CharacterSplitOverTwoTokensReachesTheCallbackOnce) {
  Session session = open("successor.gguf");
  std::vector<std::string> pieces;
  // The four-byte result comes from two tokens; the callback must get it in one call, not as two
  // invalid halves.
  auto text = session.generate("~", kGreedy,
                               [&](std::string_view piece) { pieces.emplace_back(piece); });
  ASSERT_TRUE(text.ok()) << text.error();
  EXPECT_EQ(*text, "\xF0\x9F\x98\x80");
  EXPECT_EQ(pieces, std::vector<std::string>{"\xF0\x9F\x98\x80"});

  pieces.clear();
  ASSERT_TRUE(session.generate("wx", kGreedy,
                               [&](std::string_view piece) { pieces.emplace_back(piece); }).ok());
  EXPECT_EQ(pieces, (std::vector<std::string>{"y", "z"}));
}

TEST_F(GenerateTest, InvalidUtf8OutputFailsAndKeepsThePromptCached) {
  Session session = open("random.gguf");
  std::string pieces;
  // The KV cache keeps 3 prompt plus 8 generated positions, so the error is raised only once the
  // limit is reached, while cached_tokens stays the prompt.
  auto text = session.generate("abc", {8, 0.0f, 64, 0.95f, 0},
                               [&](std::string_view piece) { pieces += piece; });
  ASSERT_FALSE(text.ok());
  EXPECT_EQ(text.error().message(), "model produced invalid UTF-8 at end of output");
  EXPECT_TRUE(pieces.empty());  // the first byte (C6) never completes a character
  EXPECT_EQ(session.cached_tokens(), (std::vector<llama_token>{97, 98, 99}));
  expect_cache(session, 8);
}

TEST_F(GenerateTest, PromptsWithoutTokensFailBeforeTouchingTheCache) {
  Session session = open("successor.gguf");
  ASSERT_TRUE(session.generate("abc", kGreedy, nullptr).ok());
  struct Case {
    std::string_view prompt;
    const char* error;
  };
  // The length 3 is given so the string_view keeps the byte after the NUL; built from a const
  // char* it would stop at the NUL.
  for (Case c : {Case{"", "prompt has no tokens to generate from"},
                 Case{std::string_view("a\0b", 3), "prompt contains NUL byte"}}) {
    auto text = session.generate(c.prompt, kGreedy, nullptr);
    ASSERT_FALSE(text.ok());
    EXPECT_EQ(text.error().message(), c.error);
    // Both failures happen before the cache is touched, so the "abc" run's 3 prompt tokens and 23
    // generated positions survive.
    EXPECT_EQ(session.cached_tokens(), (std::vector<llama_token>{97, 98, 99}));
    expect_cache(session, 23);
  }
}

}  // namespace
}  // namespace velloran_llm::testing
