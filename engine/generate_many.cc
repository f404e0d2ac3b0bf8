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


// The cycles of one parallel call: every empty slot admits the next prompt,
// the admitted prompts' own tokens are prefilled together, then one decode
// steps every active slot and each samples its next token.
class Cycles {
 public:
  Cycles(const Api& api, llama_context* ctx, const llama_vocab* vocab, std::size_t n_seq,
         const std::vector<BatchPrompt>& prompts, const std::vector<std::vector<llama_token>>& tokens,
         std::size_t prefix, const GenOptions& options, const DoneFn& on_done, Batch& batch,
         Stats& stats)
      : api_(api), ctx_(ctx), vocab_(vocab), mem_(api.llama_get_memory(ctx)),
        n_ctx_seq_(api.llama_n_ctx_seq(ctx)), prompts_(prompts), tokens_(tokens), prefix_(prefix),
        options_(options), on_done_(on_done), batch_(batch), stats_(stats), slots_(n_seq),
        prepared_(n_seq, false), rows_(n_seq, -1), results_(prompts.size()) {}

  Result<void> run() {
    for (;;) {
      admit();
      if (auto filled = prefill(); !filled) return filled;
      auto stepped = step();
      if (!stepped) return platform::fail(std::move(stepped).error());
      if (*stepped == 0) {
        // Every slot met a prompt it had to skip; go on while prompts wait.
        if (next_ < prompts_.size() && !stop_) continue;
        return {};
      }
      sample();
      if (stop_ && !any_active()) return {};
    }
  }

  // Empties every slot and its sequence, which still holds the prefix when
  // the slot has finished: the engine's seq_keep does not reach the other
  // sequences' cache streams.
  void empty_slots() {
    for (std::size_t s = 0; s < slots_.size(); ++s) {
      slots_[s].reset();
      api_.llama_memory_seq_rm(mem_, sequence_of(s), -1, -1);
    }
  }

  std::vector<std::optional<std::string>> take_results() { return std::move(results_); }

 private:
  static llama_seq_id sequence_of(std::size_t slot) { return static_cast<llama_seq_id>(slot + 1); }

  bool any_active() const {
    return std::any_of(slots_.begin(), slots_.end(), [](const auto& slot) { return slot.has_value(); });
  }

  void admit() {
    prefills_.clear();
    for (std::size_t s = 0; s < slots_.size() && next_ < prompts_.size() && !stop_; ++s) {
      if (slots_[s]) continue;
      std::size_t i = next_++;
      const std::vector<llama_token>& tokens = tokens_[i];
      // Too long for one sequence, or nothing to start from: no completion,
      // and the slot waits for the next pass.
      if (tokens.size() + 8 >= n_ctx_seq_ || tokens.empty()) continue;
      llama_seq_id sequence = sequence_of(s);
      if (!prepared_[s] || (prefix_ > 0 && api_.llama_memory_seq_pos_min(mem_, sequence) != 0)) {
        api_.llama_memory_seq_rm(mem_, sequence, -1, -1);
        if (prefix_ > 0) {
          api_.llama_memory_seq_cp(mem_, 0, sequence, -1, -1);
          ++stats_.prefix_copies;
        }
      }
      prepared_[s] = true;
      // The last prompt token is left for the first step, whose logits give
      // the first sample.
      prefills_.push_back({&tokens, prefix_, tokens.size() - 1, sequence});
      stats_.prompt_tokens += tokens.size() - 1 - prefix_;

      Slot slot;
      slot.prompt_index = i;
      slot.sampler = make_sampler(api_, options_, options_.seed + static_cast<std::uint32_t>(i));
      std::size_t room = n_ctx_seq_ - 8 - tokens.size();
      slot.budget = std::max<std::size_t>(1, std::min(room, std::max<std::size_t>(1, prompts_[i].max_tokens)));
      slot.last_token = tokens.back();
      slot.position = static_cast<llama_pos>(tokens.size() - 1);
      slots_[s] = std::move(slot);
    }
  }

  Result<void> prefill() {
    if (prefills_.empty()) return {};  // a pass that admitted nothing costs no prefill time
    auto start = Clock::now();
    for (const Prefill& fill : prefills_) {
      for (std::size_t t = fill.from; t < fill.to; ++t) {
        batch_.add((*fill.tokens)[t], static_cast<llama_pos>(t), fill.sequence, false);
        if (batch_.full(Session::kBatchSize)) {
          if (std::int32_t rc = batch_.decode(ctx_); rc != 0) return fail(decode_failed(rc));
        }
      }
    }
    if (batch_.size() > 0) {
      if (std::int32_t rc = batch_.decode(ctx_); rc != 0) return fail(decode_failed(rc));
    }
    stats_.prefill_seconds += std::chrono::duration<double>(Clock::now() - start).count();
    return {};
  }

  // Decodes the next token of every active slot in one call; the rows decoded.
  Result<std::int32_t> step() {
    std::int32_t n_rows = 0;
    for (std::size_t s = 0; s < slots_.size(); ++s) {
      rows_[s] = -1;
      if (!slots_[s]) continue;
      rows_[s] = n_rows++;
      batch_.add(slots_[s]->last_token, slots_[s]->position++, sequence_of(s), true);
    }
    if (n_rows == 0) return 0;
    if (std::int32_t rc = batch_.decode(ctx_); rc != 0) return fail(decode_failed(rc));
    ++stats_.steps;
    stats_.generated_tokens += static_cast<std::size_t>(n_rows);
    return n_rows;
  }

  void sample() {
    char piece[512];
    for (std::size_t s = 0; s < slots_.size(); ++s) {
      if (!slots_[s]) continue;
      Slot& slot = *slots_[s];
      llama_token token = api_.llama_sampler_sample(slot.sampler.get(), ctx_, rows_[s]);
      if (!api_.llama_vocab_is_eog(vocab_, token)) {
        std::int32_t n = api_.llama_token_to_piece(vocab_, token, piece, sizeof(piece), 0, false);
        if (n > 0) slot.output.append(piece, static_cast<std::size_t>(n));
        ++slot.generated;
        slot.last_token = token;
        if (slot.generated < slot.budget) continue;
      }
      finish(s);
    }
  }

  // Delivers a slot's completion and keeps exactly the prefix in its
  // sequence for the next prompt, or empties it when the engine cannot cut
  // the sequence short.
  void finish(std::size_t s) {
    std::size_t index = slots_[s]->prompt_index;
    std::string completion = platform::to_utf8_lossy(slots_[s]->output);
    slots_[s].reset();
    if (!api_.llama_memory_seq_rm(mem_, sequence_of(s), static_cast<llama_pos>(prefix_), -1)) {
      api_.llama_memory_seq_rm(mem_, sequence_of(s), -1, -1);
      prepared_[s] = false;
    }
    if (on_done_ && !on_done_(index, completion)) stop_ = true;
    results_[index] = std::move(completion);
  }

  const Api& api_;
  llama_context* ctx_;
  const llama_vocab* vocab_;
  llama_memory_t mem_;
  std::size_t n_ctx_seq_;
  const std::vector<BatchPrompt>& prompts_;
  const std::vector<std::vector<llama_token>>& tokens_;
  std::size_t prefix_;
  const GenOptions& options_;
  const DoneFn& on_done_;
  Batch& batch_;
  Stats& stats_;

  std::vector<std::optional<Slot>> slots_;  // slot s runs in sequence s + 1
  std::vector<bool> prepared_;              // sequence prepared once in this call
  std::vector<std::int32_t> rows_;          // each slot's row in the current step
  std::vector<Prefill> prefills_;
  std::vector<std::optional<std::string>> results_;
  std::size_t next_ = 0;  // the next prompt to admit
  bool stop_ = false;
};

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

  bool stats_on = platform::env("VELLORAN_LLM_STATS").has_value();
  Stats stats;
  stats.start = Clock::now();
  Cycles cycles(api, ctx_, vocab_, n_seq_, prompts, tokens, prefix, options, on_done, batch, stats);
  Result<void> ran = cycles.run();

  if (stats_on) write_stats(stats, prompts.size(), n_seq_, prefix, reused);
  cycles.empty_slots();
  api.llama_memory_seq_keep(mem, 0);
  api.llama_memory_seq_rm(mem, 0, static_cast<llama_pos>(prefix), -1);
  if (!ran) {
    api.llama_memory_clear(mem, true);
    cached_tokens_.clear();
    return platform::fail(std::move(ran).error());
  }
  return cycles.take_results();
}

}  // namespace velloran_llm
