/*
 * Runs one prompt to completion on a session, reusing the KV cache the previous call left.
 * generate tokenizes the prompt and calls reuse_cached_prefix to trim the cache to the prompt's
 * common prefix with cached_tokens_. It then decodes the rest of the prompt in kBatchSize chunks
 * and samples one token at a time, decoding each one back in. cached_tokens_ holds only the
 * prompt, so the next call matches against prompt tokens alone, and reuse_cached_prefix cuts the
 * generated tokens off at position k.
 */
#include <algorithm>
#include <cstdint>
#include <string>

#include "engine/sampler.h"
#include "engine/session.h"
#include "platform/utf8.h"

namespace velloran_llm {
namespace {

// Counts the leading equal tokens; the four-iterator mismatch stops at the shorter vector, so
// {1,2,3} against {1,2} gives 2.
std::size_t common_prefix(const std::vector<llama_token>& a, const std::vector<llama_token>& b) {
  auto [end_a, end_b] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
  return static_cast<std::size_t>(end_a - a.begin());
}

}  // namespace

std::size_t Session::reuse_cached_prefix(std::size_t k) {
  const Api& api = *api_;
  llama_memory_t mem = api.llama_get_memory(ctx_);
  if (k == 0) {
    api.llama_memory_clear(mem, true);
    return 0;
  }
  api.llama_memory_seq_keep(mem, 0);
  // An engine cache that cannot cut a sequence short, or one that no longer
  // starts at position 0 (a sliding window), cannot be extended: start over.
  bool cut = api.llama_memory_seq_rm(mem, 0, static_cast<llama_pos>(k), -1);
  if (!cut || api.llama_memory_seq_pos_min(mem, 0) > 0) {
    api.llama_memory_clear(mem, true);
    return 0;
  }
  return k;
}

Result<std::string> Session::generate(std::string_view prompt, const GenOptions& options,
                                      const PieceFn& on_piece) {
  const Api& api = *api_;
  auto tokenized = tokenize_prompt(prompt);
  if (!tokenized) return platform::fail(std::move(tokenized).error());
  std::vector<llama_token>& tokens = *tokenized;
  // Without a prompt token the engine has no logits to sample from.
  if (tokens.empty()) return fail("prompt has no tokens to generate from");
  std::size_t n_prompt = tokens.size();
  std::size_t n_ctx_seq = api.llama_n_ctx_seq(ctx_);
  // The 8-token margin: in a 256-token sequence, a 248-token prompt fails here, while a 247-token
  // prompt gets a limit of 256 - 247 - 8 = 1 generated token below.
  if (n_prompt + 8 >= n_ctx_seq) {
    return fail("prompt too long: " + std::to_string(n_prompt) + " tokens for a " +
                std::to_string(n_ctx_seq) + " token context");
  }

  // The last prompt token is always decoded again, for fresh logits.
  std::size_t k = std::min(common_prefix(cached_tokens_, tokens), n_prompt - 1);
  k = reuse_cached_prefix(k);
  cached_tokens_ = std::move(tokens);
  llama_memory_t mem = api.llama_get_memory(ctx_);

  Sampler chain = make_sampler(api, options, options.seed);

  for (std::size_t i = k; i < n_prompt;) {
    auto n = static_cast<std::int32_t>(std::min<std::size_t>(kBatchSize, n_prompt - i));
    std::int32_t rc = api.llama_decode(ctx_, api.llama_batch_get_one(cached_tokens_.data() + i, n));
    // The cache and cached_tokens_ are wiped together so they stay matched, and the next call
    // starts again from position 0.
    if (rc != 0) {
      api.llama_memory_clear(mem, true);
      cached_tokens_.clear();
      return fail("llama_decode failed on prompt (rc " + std::to_string(rc) + ")");
    }
    i += static_cast<std::size_t>(n);
  }

  std::size_t limit = std::min(n_ctx_seq - n_prompt - 8, options.max_tokens);
  std::string output;
  std::size_t emitted = 0;
  char piece[512];
  for (std::size_t generated = 0; generated < limit; ++generated) {
    // Index -1 samples from the logits of the last decoded row.
    llama_token token = api.llama_sampler_sample(chain.get(), ctx_, -1);
    if (api.llama_vocab_is_eog(vocab_, token)) break;
    std::int32_t n = api.llama_token_to_piece(vocab_, token, piece, sizeof(piece), 0, false);
    if (n > 0) output.append(piece, static_cast<std::size_t>(n));
    // Only whole UTF-8 characters reach on_piece; a multibyte character split across pieces waits
    // in output until its last byte arrives.
    std::size_t complete = platform::valid_utf8_prefix(std::string_view(output).substr(emitted));
    if (complete > 0) {
      if (on_piece) on_piece(std::string_view(output).substr(emitted, complete));
      emitted += complete;
    }
    std::int32_t rc = api.llama_decode(ctx_, api.llama_batch_get_one(&token, 1));
    if (rc != 0) return fail("llama_decode failed (rc " + std::to_string(rc) + ")");
  }
  if (!platform::is_valid_utf8(output)) return fail("model produced invalid UTF-8 at end of output");
  return output;
}

}  // namespace velloran_llm
