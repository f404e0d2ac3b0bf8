// Session creation, its context parameters and environment overrides, and
// tokenisation, on the real engine with the generated test models.
#include "engine/session.h"

#include <dlfcn.h>

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/session_test_support.h"

namespace velloran_llm::testing {
namespace {

// The engine is declared first, so it is built before model_ and destroyed after it.
class SessionTest : public ::testing::Test {
 protected:
  Engine engine_ = load_engine();
  Model model_ = load_cpu_model(engine_, "successor.gguf");
};

TEST(DefaultThreadCount, FollowsTheProcessorRule) {
  struct Case {
    unsigned ncpu;
    std::int32_t threads;
  };
  // 8 gives max(4, 4) = 4, 24 gives 12, 64 gives 32 capped to 16, and 1 and 2 are limited by ncpu
  // itself.
  for (Case c : {Case{1, 1}, Case{2, 2}, Case{4, 4}, Case{8, 4}, Case{10, 5}, Case{24, 12},
                 Case{64, 16}}) {
    EXPECT_EQ(default_thread_count(c.ncpu), c.threads) << c.ncpu << " processors";
  }
}

TEST_F(SessionTest, ContextSizeAndSequencesFollowTheSlotCount) {
  llama_context_params defaults = model_.api().llama_context_default_params();
  struct Case {
    std::uint32_t n_seq;
    std::uint32_t n_ctx;
    std::uint32_t n_seq_max;
    bool kv_unified;
  };
  // 0 and 1 slots leave the engine's sequence defaults; 2 slots make 3 sequences of 3072 (9216)
  // and 4 make 5 (15360), each with a split cache.
  for (Case c : {Case{0, 3072, defaults.n_seq_max, defaults.kv_unified},
                 Case{1, 3072, defaults.n_seq_max, defaults.kv_unified}, Case{2, 9216, 3, false},
                 Case{4, 15360, 5, false}}) {
    llama_context_params params = session_params(model_, {3072, c.n_seq, std::nullopt});
    EXPECT_EQ(params.n_ctx, c.n_ctx) << c.n_seq << " slots";
    EXPECT_EQ(params.n_seq_max, c.n_seq_max) << c.n_seq << " slots";
    EXPECT_EQ(params.kv_unified, c.kv_unified) << c.n_seq << " slots";
    // n_batch follows kBatchSize in every case while n_ubatch keeps the engine default.
    EXPECT_EQ(params.n_batch, 512u);
    EXPECT_EQ(params.n_ubatch, defaults.n_ubatch);
  }
}

TEST_F(SessionTest, ParallelSessionGivesEverySequenceItsOwnShare) {
  auto session = model_.session_opts({3072, 4, false});
  ASSERT_TRUE(session.ok()) << session.error();
  const Api& api = model_.api();
  // llama_n_seq_max is looked up directly in the loaded library through the api.llama handle.
  auto n_seq_max = reinterpret_cast<decltype(&llama_n_seq_max)>(dlsym(api.llama, "llama_n_seq_max"));
  // The whole context is 15360 tokens, but each sequence sees only its 3072 share.
  EXPECT_EQ(api.llama_n_ctx(session->context()), 15360u);
  EXPECT_EQ(api.llama_n_ctx_seq(session->context()), 3072u);
  EXPECT_EQ(n_seq_max(session->context()), 5u);
  EXPECT_EQ(session->n_seq(), 4u);
  EXPECT_TRUE(session->cached_tokens().empty());

  auto single = model_.session();
  ASSERT_TRUE(single.ok()) << single.error();
  EXPECT_EQ(api.llama_n_ctx_seq(single->context()), 8192u);
  EXPECT_EQ(single->n_seq(), 1u);
}

TEST_F(SessionTest, CpuOnlyModelKeepsCacheAndOperationsOnTheHost) {
  ASSERT_TRUE(model_.cpu_only());
  llama_context_params params = session_params(model_, {512, 1, std::nullopt});
  EXPECT_FALSE(params.offload_kqv);
  EXPECT_FALSE(params.op_offload);

  // A second copy of the model, loaded through load_model with these arguments, must keep the
  // engine's offload defaults.
  auto any_device = engine_.load_model(kModelsDir / "successor.gguf", 0, true, std::nullopt);
  ASSERT_TRUE(any_device.ok()) << any_device.error();
  llama_context_params defaults = model_.api().llama_context_default_params();
  params = session_params(*any_device, {512, 1, std::nullopt});
  EXPECT_EQ(params.offload_kqv, defaults.offload_kqv);
  EXPECT_EQ(params.op_offload, defaults.op_offload);
}

TEST_F(SessionTest, ThreadVariableOverridesOnlyWithAPositiveInteger) {
  std::int32_t rule = [&] {
    // The rule is taken with the variable unset, so each rejected value below must fall back to
    // exactly it.
    ScopedEnv unset("VELLORAN_LLM_THREADS", std::nullopt);
    return session_params(model_, {512, 1, std::nullopt}).n_threads;
  }();
  EXPECT_GE(rule, 1);
  struct Case {
    const char* value;
    std::int32_t threads;
  };
  // A leading '+' is accepted; 0 and -3 parse but are not positive; spaces, words, "+-3", empty
  // text and an out-of-range value do not parse.
  for (Case c : {Case{"6", 6}, Case{"+6", 6}, Case{"1", 1}, Case{"0", rule}, Case{"-3", rule},
                 Case{"six", rule}, Case{" 6", rule}, Case{"6 ", rule}, Case{"+-3", rule},
                 Case{"", rule}, Case{"99999999999", rule}}) {
    ScopedEnv env("VELLORAN_LLM_THREADS", c.value);
    llama_context_params params = session_params(model_, {512, 1, std::nullopt});
    EXPECT_EQ(params.n_threads, c.threads) << "'" << c.value << "'";
    EXPECT_EQ(params.n_threads_batch, c.threads) << "'" << c.value << "'";
  }
}

TEST_F(SessionTest, FlashAttentionFromOptionAndVariable) {
  auto defaults = model_.api().llama_context_default_params().flash_attn_type;
  struct Case {
    std::optional<bool> option;
    std::optional<std::string> variable;
    llama_flash_attn_type expected;
  };
  // A variable that parses wins over the option ("0" and "-1" disable, "2" enables), while "yes"
  // leaves the option, or the default when there is none.
  for (const Case& c : {Case{std::nullopt, std::nullopt, defaults},
                        Case{true, std::nullopt, LLAMA_FLASH_ATTN_TYPE_ENABLED},
                        Case{false, std::nullopt, LLAMA_FLASH_ATTN_TYPE_DISABLED},
                        Case{true, "0", LLAMA_FLASH_ATTN_TYPE_DISABLED},
                        Case{true, "-1", LLAMA_FLASH_ATTN_TYPE_DISABLED},
                        Case{false, "2", LLAMA_FLASH_ATTN_TYPE_ENABLED},
                        Case{std::nullopt, "1", LLAMA_FLASH_ATTN_TYPE_ENABLED},
                        Case{false, "yes", LLAMA_FLASH_ATTN_TYPE_DISABLED},
                        Case{std::nullopt, "yes", defaults}}) {
    ScopedEnv env("VELLORAN_LLM_FLASH_ATTN", c.variable);
    EXPECT_EQ(session_params(model_, {512, 1, c.option}).flash_attn_type, c.expected)
        << "option " << (c.option ? (*c.option ? "on" : "off") : "none") << ", variable "
        << c.variable.value_or("unset");
  }
}

TEST_F(SessionTest, SlidingWindowVariableTakesOnlyZeroOrOne) {
  bool defaults = model_.api().llama_context_default_params().swa_full;
  struct Case {
    std::optional<std::string> variable;
    bool expected;
  };
  // "01" would parse as a number, but the variable is compared as text, so it keeps the default,
  // like "true".
  for (const Case& c : {Case{std::nullopt, defaults}, Case{"1", true}, Case{"0", false},
                        Case{"true", defaults}, Case{"01", defaults}}) {
    ScopedEnv env("VELLORAN_LLM_SWA_FULL", c.variable);
    EXPECT_EQ(session_params(model_, {512, 1, std::nullopt}).swa_full, c.expected)
        << c.variable.value_or("unset");
  }
}

TEST_F(SessionTest, TokenizesTextAndChatMarkers) {
  auto session = model_.session_opts({512, 1, false});
  ASSERT_TRUE(session.ok()) << session.error();
  struct Case {
    const char* prompt;
    std::vector<llama_token> tokens;
  };
  // Single-byte letters keep their byte values, each marker is one token, and the four-byte
  // character becomes two tokens.
  for (const Case& c : {Case{"abc", {97, 98, 99}},
                        Case{"", {}},  // this vocabulary adds no leading token
                        Case{"<|startoftext|>q<|extra_0|>", {267, 113, 268}},
                        Case{"<start_of_turn>user\nhi", {261, 117, 115, 101, 114, 10, 104, 105}},
                        Case{"\xF0\x9F\x98\x80", {258, 259}}}) {
    auto tokens = session->tokenize_prompt(c.prompt);
    ASSERT_TRUE(tokens.ok()) << tokens.error();
    EXPECT_EQ(*tokens, c.tokens) << c.prompt;
  }

  // The NUL is caught before tokenising, through a string_view length that keeps the byte after
  // it.
  auto with_nul = session->tokenize_prompt(std::string_view("ab\0c", 4));
  ASSERT_FALSE(with_nul.ok());
  EXPECT_EQ(with_nul.error().message(), "prompt contains NUL byte");
}

}  // namespace
}  // namespace velloran_llm::testing
