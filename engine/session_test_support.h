// Shared pieces of the session and generation tests: the real engine, the
// generated test models, and a view into the KV cache that the library itself
// does not need.
#pragma once

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "engine/engine.h"
#include "engine/session.h"

namespace velloran_llm::testing {

inline const std::filesystem::path kEngineDir = VELLORAN_ENGINE_DIR;
inline const std::filesystem::path kModelsDir = VELLORAN_TEST_MODELS_DIR;

inline Engine load_engine() {
  auto engine = Engine::load(kEngineDir);
  EXPECT_TRUE(engine.ok()) << engine.error();
  return std::move(*engine);
}

inline Model load_cpu_model(const Engine& engine, const char* file) {
  auto model = engine.load_model(kModelsDir / file, 0, true, "cpu");
  EXPECT_TRUE(model.ok()) << model.error();
  return std::move(*model);
}

// Positions [min, max] that a sequence holds; {-1, -1} when it is empty.
inline std::pair<llama_pos, llama_pos> kv_range(const Session& session, llama_seq_id sequence) {
  const Api& api = session.api();
  auto pos_max = reinterpret_cast<decltype(&llama_memory_seq_pos_max)>(
      dlsym(api.llama, "llama_memory_seq_pos_max"));
  llama_memory_t mem = api.llama_get_memory(session.context());
  return {api.llama_memory_seq_pos_min(mem, sequence), pos_max(mem, sequence)};
}

// Counts the tokens the engine decodes in a context, from its own
// performance counters: one per token of a multi-token batch and one per
// single-token decode, taken when the context synchronises. The engine reports
// a counter of 0 as 1, so counts are differences, taken once both counters
// are past 0 (prime() decodes a two-token prompt and one generated token).
class DecodeCounter {
 public:
  explicit DecodeCounter(Session& session) : ctx_(session.context()) {
    void* llama = session.api().llama;
    synchronize_ = reinterpret_cast<decltype(&llama_synchronize)>(dlsym(llama, "llama_synchronize"));
    read_ = reinterpret_cast<decltype(&llama_perf_context)>(dlsym(llama, "llama_perf_context"));
    auto primed = session.generate("xy", {2, 0.0f, 1, 1.0f, 0}, nullptr);
    EXPECT_TRUE(primed.ok());
    mark();
  }
  void mark() { base_ = total(); }
  int since_mark() const { return total() - base_; }

 private:
  int total() const {
    synchronize_(ctx_);
    llama_perf_context_data data = read_(ctx_);
    return data.n_p_eval + data.n_eval;
  }

  llama_context* ctx_;
  decltype(&llama_synchronize) synchronize_;
  decltype(&llama_perf_context) read_;
  int base_ = 0;
};

// Sets an environment variable for one scope and restores the old value.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

inline constexpr GenOptions kGreedy{64, 0.0f, 64, 0.95f, 24301};

}  // namespace velloran_llm::testing
