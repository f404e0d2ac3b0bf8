#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/sampler.h"
#include "engine/session.h"
#include "platform/platform.h"
#include "platform/utf8.h"

namespace velloran_llm {
namespace {

using Clock = std::chrono::steady_clock;

// One prompt running in a slot; the slot with table index s uses KV
// sequence s + 1, sequence 0 keeps the shared prefix.
struct Slot {
  std::string output;
  std::size_t prompt_index = 0;
  Sampler sampler;
  std::size_t generated = 0;
  std::size_t budget = 0;
  llama_token last_token = 0;
  llama_pos position = 0;
};

struct Prefill {
  const std::vector<llama_token>* tokens;
  std::size_t from;  // first token to prefill, also its position
  std::size_t to;    // one past the last
  llama_seq_id sequence;
};

// The call's one multi-sequence batch, freed with its engine's function.
class Batch {
 public:
  Batch(const Api& api, std::int32_t capacity)
      : api_(api), batch_(api.llama_batch_init(capacity, 0, 1)), capacity_(capacity) {}
  ~Batch() { api_.llama_batch_free(batch_); }
  Batch(const Batch&) = delete;
  Batch& operator=(const Batch&) = delete;

  void add(llama_token token, llama_pos position, llama_seq_id sequence, bool logits) {
    std::int32_t row = batch_.n_tokens++;
    batch_.token[row] = token;
    batch_.pos[row] = position;
    batch_.n_seq_id[row] = 1;
    batch_.seq_id[row][0] = sequence;
    batch_.logits[row] = logits ? 1 : 0;
  }
  std::int32_t size() const { return batch_.n_tokens; }
  bool full(std::int32_t limit) const { return batch_.n_tokens >= std::min(limit, capacity_); }
  // Decodes what the batch holds and empties it; the engine's code.
  std::int32_t decode(llama_context* ctx) {
    std::int32_t rc = api_.llama_decode(ctx, batch_);
    batch_.n_tokens = 0;
    return rc;
  }

 private:
  const Api& api_;
  llama_batch batch_;
  std::int32_t capacity_;
};

std::size_t common_prefix(const std::vector<llama_token>& a, const std::vector<llama_token>& b,
                          std::size_t limit) {
  std::size_t n = std::min({a.size(), b.size(), limit});
  std::size_t k = 0;
  while (k < n && a[k] == b[k]) ++k;
  return k;
}

struct Stats {
  std::size_t prefix_copies = 0;
  std::size_t prompt_tokens = 0;
  std::size_t steps = 0;
  std::size_t generated_tokens = 0;
  double prefill_seconds = 0;
  Clock::time_point start;
};

void write_stats(const Stats& stats, std::size_t n_prompts, std::size_t n_seq, std::size_t prefix,
                 std::size_t reused) {
  auto total = static_cast<float>(std::chrono::duration<double>(Clock::now() - stats.start).count());
  auto generated = static_cast<float>(stats.generated_tokens);
  std::fprintf(stderr, "[velloran-llm] prefix copies: %zu for %zu prompts / %zu slots\n",
               stats.prefix_copies, n_prompts, n_seq);
  std::fprintf(stderr,
               "[velloran-llm] generate_many: %zu prompts, prefix %zu tok (reused %zu), %zu prompt "
               "tok in %.2fs, %zu steps / %zu gen tok in %.2fs total (%.1f tok/s, %.1f tok/step)\n",
               n_prompts, prefix, reused, stats.prompt_tokens,
               static_cast<double>(static_cast<float>(stats.prefill_seconds)), stats.steps,
               stats.generated_tokens, static_cast<double>(total),
               static_cast<double>(generated / std::max(total, 0.000001f)),
               static_cast<double>(generated / std::max(static_cast<float>(stats.steps), 1.0f)));
}

std::string decode_failed(std::int32_t rc) {
  return "llama_decode failed (rc " + std::to_string(rc) + ")";
}

}  // namespace

Result<std::vector<std::optional<std::string>>> Session::generate_many(
    const std::vector<BatchPrompt>& prompts, const GenOptions& options, const DoneFn& on_done) {
  std::vector<std::optional<std::string>> results(prompts.size());
  if (prompts.empty()) return results;
  if (n_seq_ >= 2 && prompts.size() > 1) return generate_parallel(prompts, options, on_done);

  for (std::size_t i = 0; i < prompts.size(); ++i) {
    GenOptions own = options;
    own.max_tokens = prompts[i].max_tokens;
    auto completion = generate(prompts[i].prompt, own, nullptr);
    if (!completion) return platform::fail(std::move(completion).error());
    bool go_on = !on_done || on_done(i, *completion);
    results[i] = std::move(*completion);
    if (!go_on) break;
  }
  return results;
}

Result<std::vector<std::optional<std::string>>> Session::generate_parallel(
    const std::vector<BatchPrompt>& prompts, const GenOptions& options, const DoneFn& on_done) {
  const Api& api = *api_;
  const llama_vocab* vocab = vocab_;
  std::size_t n_ctx_seq = api.llama_n_ctx_seq(ctx_);
  llama_memory_t mem = api.llama_get_memory(ctx_);

  std::vector<std::vector<llama_token>> tokens;
  tokens.reserve(prompts.size());
  for (const BatchPrompt& prompt : prompts) {
    auto tokenized = tokenize_prompt(prompt.prompt);
    if (!tokenized) return platform::fail(std::move(tokenized).error());
    tokens.push_back(std::move(*tokenized));
  }

  // The shared prefix leaves every prompt at least one token of its own.
  std::size_t shortest = tokens[0].size();
  for (const auto& prompt : tokens) shortest = std::min(shortest, prompt.size());
  std::size_t prefix = shortest > 0 ? shortest - 1 : 0;
  for (std::size_t i = 1; i < tokens.size(); ++i) {
    prefix = common_prefix(tokens[0], tokens[i], prefix);
  }

  std::size_t reused = reuse_cached_prefix(common_prefix(cached_tokens_, tokens[0], prefix));
  cached_tokens_.assign(tokens[0].begin(), tokens[0].begin() + static_cast<std::ptrdiff_t>(prefix));

  Batch batch(api, std::max<std::int32_t>(kBatchSize, static_cast<std::int32_t>(n_seq_) + 1));
  for (std::size_t i = reused; i < prefix; ++i) {
    batch.add(cached_tokens_[i], static_cast<llama_pos>(i), 0, false);
    if (batch.full(kBatchSize) || i + 1 == prefix) {
      if (std::int32_t rc = batch.decode(ctx_); rc != 0) {
        api.llama_memory_clear(mem, true);
        cached_tokens_.clear();
        return fail(decode_failed(rc));
      }
    }
  }

  std::vector<std::optional<std::string>> results(prompts.size());
  std::vector<std::optional<Slot>> slots(n_seq_);
  std::vector<bool> prepared(n_seq_, false);
  std::vector<std::int32_t> rows(n_seq_, -1);
  std::vector<Prefill> prefills;
  auto sequence_of = [](std::size_t s) { return static_cast<llama_seq_id>(s + 1); };
  auto seq_prefix = static_cast<llama_pos>(prefix);
  bool stop = false;
  std::size_t next = 0;
  bool stats_on = platform::env("VELLORAN_LLM_STATS").has_value();
  Stats stats;
  stats.start = Clock::now();

  auto run_cycles = [&]() -> Result<void> {
    for (;;) {
      // Admission: every empty slot takes the next prompt that fits.
      prefills.clear();
      for (std::size_t s = 0; s < n_seq_ && next < prompts.size() && !stop; ++s) {
        if (slots[s]) continue;
        std::size_t i = next++;
        std::size_t n_prompt = tokens[i].size();
        // Too long for one sequence, or nothing to start from: no completion.
        if (n_prompt + 8 >= n_ctx_seq || n_prompt == 0) continue;
        std::size_t budget =
            std::max<std::size_t>(1, std::min(n_ctx_seq - 8 - n_prompt, std::max<std::size_t>(1, prompts[i].max_tokens)));
        llama_seq_id sequence = sequence_of(s);
        if (!prepared[s] || (prefix > 0 && api.llama_memory_seq_pos_min(mem, sequence) != 0)) {
          api.llama_memory_seq_rm(mem, sequence, -1, -1);
          if (prefix > 0) {
            api.llama_memory_seq_cp(mem, 0, sequence, -1, -1);
            ++stats.prefix_copies;
          }
        }
        prepared[s] = true;
        prefills.push_back({&tokens[i], prefix, n_prompt - 1, sequence});
        stats.prompt_tokens += n_prompt - 1 - prefix;
        Slot slot;
        slot.prompt_index = i;
        slot.sampler = make_sampler(api, options, options.seed + static_cast<std::uint32_t>(i));
        slot.budget = budget;
        slot.last_token = tokens[i][n_prompt - 1];
        slot.position = static_cast<llama_pos>(n_prompt - 1);
        slots[s] = std::move(slot);
      }

      // Prefill the admitted prompts' own tokens, all but the last, together.
      auto prefill_start = Clock::now();
      for (const Prefill& fill : prefills) {
        for (std::size_t t = fill.from; t < fill.to; ++t) {
          batch.add((*fill.tokens)[t], static_cast<llama_pos>(t), fill.sequence, false);
          if (batch.full(kBatchSize)) {
            if (std::int32_t rc = batch.decode(ctx_); rc != 0) return fail(decode_failed(rc));
          }
        }
      }
      if (batch.size() > 0) {
        if (std::int32_t rc = batch.decode(ctx_); rc != 0) return fail(decode_failed(rc));
      }
      stats.prefill_seconds += std::chrono::duration<double>(Clock::now() - prefill_start).count();

      // One step: the next token of every active slot in one decode.
      std::int32_t n_rows = 0;
      for (std::size_t s = 0; s < n_seq_; ++s) {
        rows[s] = -1;
        if (!slots[s]) continue;
        rows[s] = n_rows++;
        batch.add(slots[s]->last_token, slots[s]->position++, sequence_of(s), true);
      }
      if (n_rows == 0) {
        // Every slot's prompt was skipped in this pass; go on while prompts wait.
        if (next < prompts.size() && !stop) continue;
        return {};
      }
      if (std::int32_t rc = batch.decode(ctx_); rc != 0) return fail(decode_failed(rc));
      ++stats.steps;
      stats.generated_tokens += static_cast<std::size_t>(n_rows);

      char piece[512];
      for (std::size_t s = 0; s < n_seq_; ++s) {
        if (!slots[s]) continue;
        Slot& slot = *slots[s];
        llama_token token = api.llama_sampler_sample(slot.sampler.get(), ctx_, rows[s]);
        if (!api.llama_vocab_is_eog(vocab, token)) {
          std::int32_t n = api.llama_token_to_piece(vocab, token, piece, sizeof(piece), 0, false);
          if (n > 0) slot.output.append(piece, static_cast<std::size_t>(n));
          ++slot.generated;
          slot.last_token = token;
          if (slot.generated < slot.budget) continue;
        }
        // Finished: keep exactly the prefix in the slot's sequence for the
        // next prompt, or empty it when the engine cannot cut it short.
        std::size_t index = slot.prompt_index;
        std::string completion = platform::to_utf8_lossy(slot.output);
        slots[s].reset();
        if (!api.llama_memory_seq_rm(mem, sequence_of(s), seq_prefix, -1)) {
          api.llama_memory_seq_rm(mem, sequence_of(s), -1, -1);
          prepared[s] = false;
        }
        if (on_done && !on_done(index, completion)) stop = true;
        results[index] = std::move(completion);
      }
      if (stop && std::none_of(slots.begin(), slots.end(), [](const auto& slot) { return slot.has_value(); })) {
        return {};
      }
    }
  };
  Result<void> ran = run_cycles();

  if (stats_on) write_stats(stats, prompts.size(), n_seq_, prefix, reused);
  // Every slot sequence ends empty. With one cache stream per sequence the
  // engine's seq_keep leaves the other streams as they are, so each slot's
  // sequence is emptied by name, finished ones (holding the prefix) included.
  for (std::size_t s = 0; s < n_seq_; ++s) {
    slots[s].reset();
    api.llama_memory_seq_rm(mem, sequence_of(s), -1, -1);
  }
  api.llama_memory_seq_keep(mem, 0);
  api.llama_memory_seq_rm(mem, 0, seq_prefix, -1);
  if (!ran) {
    api.llama_memory_clear(mem, true);
    cached_tokens_.clear();
    return platform::fail(std::move(ran).error());
  }
  return results;
}

}  // namespace velloran_llm
