/*
 * Turns SessionOptions and environment variables into engine context parameters, creates a
 * session's context from a model, and tokenises prompts. session_params is computed afresh on each
 * call and handed by Model::session_opts to llama_init_from_model; the Session owns the resulting
 * context and keeps the Api shared pointer, so the engine outlives the context. Moves transfer the
 * context and leave the source without one.
 */
#include "engine/session.h"

#include <sched.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <utility>

#include "engine/model.h"
#include "platform/platform.h"

namespace velloran_llm {
namespace {

// A signed 32-bit decimal: an optional sign and digits, nothing else.
std::optional<std::int32_t> parse_int32(const std::optional<std::string>& text) {
  if (!text || text->empty()) return std::nullopt;
  std::string_view digits = *text;
  // from_chars takes no '+', so the sign is stripped here; requiring a digit after it rejects
  // "+-3" and a lone "+".
  if (digits.front() == '+') {
    digits.remove_prefix(1);
    if (digits.empty() || digits.front() < '0' || digits.front() > '9') return std::nullopt;
  }
  std::int32_t value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // Trailing text ("6 "), leading spaces and values beyond 32 bits ("99999999999") all give
  // nothing.
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<unsigned> available_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // Uses the calling thread's affinity mask, so a process limited to some processors counts only
  // those.
  if (sched_getaffinity(0, sizeof(set), &set) != 0) return std::nullopt;
  int count = CPU_COUNT(&set);
  if (count <= 0) return std::nullopt;
  return static_cast<unsigned>(count);
}

std::int32_t default_thread_count(unsigned ncpu) {
  // At least min(ncpu, 4) and at most 16: 10 processors give max(4, 5) = 5, 2 give min(2, 4) = 2,
  // and 64 give 32, capped to 16.
  unsigned half = std::max(4u, ncpu / 2);
  return static_cast<std::int32_t>(std::min(16u, std::min(ncpu, half)));
}

llama_context_params session_params(const Model& model, const SessionOptions& options) {
  llama_context_params params = model.api().llama_context_default_params();
  bool parallel = options.n_seq >= 2;
  // With slots, n_seq + 1 sequences each get n_ctx: 4 slots of 3072 make 15360.
  params.n_ctx = parallel ? options.n_ctx * (options.n_seq + 1) : options.n_ctx;
  params.n_batch = Session::kBatchSize;
  if (model.cpu_only()) {
    params.offload_kqv = false;
    params.op_offload = false;
  }
  if (parallel) {
    params.n_seq_max = options.n_seq + 1;
    // A non-unified cache lets each sequence see its own n_ctx share.
    params.kv_unified = false;
  }

  // An unknown processor count falls back to 8, giving 4 threads.
  std::int32_t threads = default_thread_count(available_processors().value_or(8));
  if (auto wanted = parse_int32(platform::env("VELLORAN_LLM_THREADS")); wanted && *wanted > 0) {
    threads = *wanted;
  }
  params.n_threads = threads;
  params.n_threads_batch = threads;

  if (options.flash) {
    params.flash_attn_type = *options.flash ? LLAMA_FLASH_ATTN_TYPE_ENABLED : LLAMA_FLASH_ATTN_TYPE_DISABLED;
  }
  // The variable, when it parses, overrides the option: above 0 enables, 0 or below disables;
  // unparseable text leaves the option's choice.
  if (auto flash = parse_int32(platform::env("VELLORAN_LLM_FLASH_ATTN"))) {
    params.flash_attn_type = *flash > 0 ? LLAMA_FLASH_ATTN_TYPE_ENABLED : LLAMA_FLASH_ATTN_TYPE_DISABLED;
  }
  if (auto swa_full = platform::env("VELLORAN_LLM_SWA_FULL")) {
    // Only exactly "1" or "0" change it; any other text keeps the default.
    if (*swa_full == "1") params.swa_full = true;
    if (*swa_full == "0") params.swa_full = false;
  }
  return params;
}

Result<Session> Model::session_opts(const SessionOptions& options) const {
  llama_context* ctx = api().llama_init_from_model(handle(), session_params(*this, options));
  if (ctx == nullptr) return fail("failed to create llama context");
  // An n_seq of 0 is stored as 1 sequence.
  return Session(*this, ctx, std::max<std::size_t>(options.n_seq, 1));
}

Result<Session> Model::session() const {
  return session_opts(SessionOptions{8192, 1, std::nullopt});
}

Session::Session(const Model& model, llama_context* ctx, std::size_t n_seq)
    : api_(model.shared_api()), vocab_(model.vocab()), ctx_(ctx), n_seq_(n_seq) {}

Session::~Session() { release(); }

Session::Session(Session&& other) noexcept
    : cached_tokens_(std::move(other.cached_tokens_)),
      api_(std::move(other.api_)),
      vocab_(other.vocab_),
      ctx_(std::exchange(other.ctx_, nullptr)),
      n_seq_(other.n_seq_) {}

Session& Session::operator=(Session&& other) noexcept {
  if (this != &other) {
    release();
    cached_tokens_ = std::move(other.cached_tokens_);
    api_ = std::move(other.api_);
    vocab_ = other.vocab_;
    ctx_ = std::exchange(other.ctx_, nullptr);
    n_seq_ = other.n_seq_;
  }
  return *this;
}

void Session::release() {
  // The context is freed through api_ before api_ is reset, and the cached tokens are cleared
  // because the KV cache holding them is gone.
  if (ctx_ != nullptr) api_->llama_free(ctx_);
  ctx_ = nullptr;
  cached_tokens_.clear();
  api_.reset();
}

Result<std::vector<llama_token>> Session::tokenize_prompt(std::string_view prompt) const {
  if (prompt.find('\0') != std::string_view::npos) return fail("prompt contains NUL byte");
  // The engine counts in 32 bits; a longer prompt cannot be tokenised at all.
  if (prompt.size() > static_cast<std::size_t>(INT32_MAX) - 16) {
    return fail("tokenization failed (buffer too small?)");
  }
  // One slot per byte plus 16 spare; a negative count from llama_tokenize means the buffer was too
  // small, which is reported, not retried.
  std::vector<llama_token> tokens(prompt.size() + 16);
  std::int32_t n = api_->llama_tokenize(
      vocab_, prompt.data(), static_cast<std::int32_t>(prompt.size()), tokens.data(),
      static_cast<std::int32_t>(tokens.size()), /*add_special=*/true, /*parse_special=*/true);
  if (n < 0) return fail("tokenization failed (buffer too small?)");
  tokens.resize(std::min(static_cast<std::size_t>(n), tokens.size()));
  return tokens;
}

}  // namespace velloran_llm
