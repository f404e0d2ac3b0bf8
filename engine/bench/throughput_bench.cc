// Throughput of batched generation on a model large enough to be bound by
// memory bandwidth: generate_many with 1, 2, 4 and 8 slots against the same
// prompts generated one by one, and each against a bare loop of llama_decode
// calls with the same batch shapes and no sampling, which is what the engine
// itself can do on this machine.
//
// Usage: engine_throughput_bench [engine folder]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/bench/bench_model.h"
#include "engine/engine.h"
#include "engine/session.h"

namespace velloran_llm::bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Tokens = std::vector<llama_token>;

constexpr std::size_t kPrompts = 40;
constexpr std::size_t kInstructionTokens = 300;
constexpr std::size_t kGenerated = 32;
constexpr std::uint32_t kContextPerSequence = 512;
constexpr int kRepeats = 3;  // best of, against noise from the rest of the machine
// The options of a translation's sampled pass.
constexpr GenOptions kOptions{kGenerated, 0.2f, 64, 0.95f, 24301};

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

[[noreturn]] void die(const std::string& message) {
  std::fprintf(stderr, "engine_throughput_bench: %s\n", message.c_str());
  std::exit(1);
}

Session open_session(const Model& model, std::uint32_t n_seq) {
  auto session = model.session_opts({kContextPerSequence, n_seq, std::nullopt});
  if (!session) die(session.error().message());
  return std::move(*session);
}

// A shared instruction of at least kInstructionTokens tokens, then a text of
// each prompt's own, as a translation pass builds them.
std::vector<std::string> make_prompts(const Session& session) {
  const char* words[] = {"Translate", "the", "following", "segment", "into", "German", "keep",
                         "every", "tag", "and", "number", "exactly", "as", "written", "only"};
  std::string instruction;
  for (std::size_t i = 0; session.tokenize_prompt(instruction)->size() < kInstructionTokens; ++i) {
    instruction += words[i % std::size(words)];
    instruction += ' ';
  }
  std::vector<std::string> prompts;
  for (std::size_t i = 0; i < kPrompts; ++i) {
    prompts.push_back(instruction + "\n\nText " + std::to_string(i) + ": The contract of " +
                      std::to_string(1000 + 37 * i) + " ends in " + words[i % std::size(words)] +
                      " weeks.\n");
  }
  return prompts;
}

double time_one_by_one(const Model& model, const std::vector<std::string>& prompts) {
  Session session = open_session(model, 1);
  auto start = Clock::now();
  for (const std::string& prompt : prompts) {
    if (auto text = session.generate(prompt, kOptions, nullptr); !text) die(text.error().message());
  }
  return seconds_since(start);
}

double time_generate_many(const Model& model, const std::vector<std::string>& prompts,
                          std::uint32_t slots) {
  Session session = open_session(model, slots);
  std::vector<BatchPrompt> batch;
  for (const std::string& prompt : prompts) batch.push_back({prompt, kGenerated});
  auto start = Clock::now();
  auto results = session.generate_many(batch, kOptions, nullptr);
  double elapsed = seconds_since(start);
  if (!results) die(results.error().message());
  return elapsed;
}

void decode_or_die(const Api& api, llama_context* ctx, const llama_batch& batch) {
  if (std::int32_t rc = api.llama_decode(ctx, batch); rc != 0) {
    die("llama_decode failed (rc " + std::to_string(rc) + ")");
  }
}

// The decodes of generate, one prompt after the other: the part after the
// previous prompt's common prefix in one batch, then one decode per token.
double time_bare_one_by_one(const Model& model, std::vector<Tokens> prompts) {
  Session session = open_session(model, 1);
  const Api& api = model.api();
  llama_context* ctx = session.context();
  llama_memory_t mem = api.llama_get_memory(ctx);
  Tokens previous;
  auto start = Clock::now();
  for (Tokens& tokens : prompts) {
    auto mismatch = std::mismatch(previous.begin(), previous.end(), tokens.begin(), tokens.end());
    std::size_t k = std::min<std::size_t>(mismatch.first - previous.begin(), tokens.size() - 1);
    api.llama_memory_seq_rm(mem, 0, static_cast<llama_pos>(k), -1);
    for (std::size_t i = k; i < tokens.size(); i += Session::kBatchSize) {
      auto n = static_cast<std::int32_t>(std::min<std::size_t>(Session::kBatchSize, tokens.size() - i));
      decode_or_die(api, ctx, api.llama_batch_get_one(tokens.data() + i, n));
    }
    llama_token token = tokens.back();
    for (std::size_t t = 0; t < kGenerated; ++t) decode_or_die(api, ctx, api.llama_batch_get_one(&token, 1));
    previous = tokens;
  }
  return seconds_since(start);
}

// The decodes of generate_many when every prompt runs to its limit: the
// prefix once into sequence 0, copied to each slot; then waves of `slots`
// prompts, their remainders prefilled together and one row per slot a step.
double time_bare_parallel(const Model& model, const std::vector<Tokens>& prompts, std::size_t prefix,
                          std::uint32_t slots) {
  Session session = open_session(model, slots);
  const Api& api = model.api();
  llama_context* ctx = session.context();
  llama_memory_t mem = api.llama_get_memory(ctx);
  llama_batch batch = api.llama_batch_init(std::max<std::int32_t>(Session::kBatchSize, slots + 1), 0, 1);
  auto add = [&](llama_token token, std::size_t position, std::size_t sequence, bool logits) {
    std::int32_t row = batch.n_tokens++;
    batch.token[row] = token;
    batch.pos[row] = static_cast<llama_pos>(position);
    batch.n_seq_id[row] = 1;
    batch.seq_id[row][0] = static_cast<llama_seq_id>(sequence);
    batch.logits[row] = logits;
  };
  auto flush_if = [&](bool condition) {
    if (condition && batch.n_tokens > 0) {
      decode_or_die(api, ctx, batch);
      batch.n_tokens = 0;
    }
  };

  auto start = Clock::now();
  for (std::size_t i = 0; i < prefix; ++i) {
    add(prompts[0][i], i, 0, false);
    flush_if(batch.n_tokens == Session::kBatchSize || i + 1 == prefix);
  }
  for (std::size_t s = 1; s <= slots; ++s) api.llama_memory_seq_cp(mem, 0, static_cast<llama_seq_id>(s), -1, -1);
  for (std::size_t first = 0; first < prompts.size(); first += slots) {
    std::size_t wave = std::min<std::size_t>(slots, prompts.size() - first);
    for (std::size_t s = 0; s < wave; ++s) {
      const Tokens& tokens = prompts[first + s];
      for (std::size_t t = prefix; t + 1 < tokens.size(); ++t) {
        add(tokens[t], t, s + 1, false);
        flush_if(batch.n_tokens == Session::kBatchSize);
      }
    }
    flush_if(true);
    for (std::size_t step = 0; step < kGenerated; ++step) {
      for (std::size_t s = 0; s < wave; ++s) {
        const Tokens& tokens = prompts[first + s];
        add(tokens.back(), tokens.size() - 1 + step, s + 1, true);
      }
      flush_if(true);
    }
    for (std::size_t s = 1; s <= wave; ++s) {
      api.llama_memory_seq_rm(mem, static_cast<llama_seq_id>(s), static_cast<llama_pos>(prefix), -1);
    }
  }
  double elapsed = seconds_since(start);
  api.llama_batch_free(batch);
  return elapsed;
}

// Best times of several runs, taken in turns so that a burst of other work
// on the machine does not fall on one of them alone.
std::vector<double> best_times(const std::vector<std::function<double()>>& runs) {
  std::vector<double> best(runs.size(), 1e300);
  for (int repeat = 0; repeat < kRepeats; ++repeat) {
    for (std::size_t i = 0; i < runs.size(); ++i) best[i] = std::min(best[i], runs[i]());
  }
  return best;
}

int run(const fs::path& engine_dir) {
  fs::path model_file =
      fs::temp_directory_path() / ("velloran-bench-" + std::to_string(getpid()) + ".gguf");
  BenchModelShape shape;
  auto engine = Engine::load(engine_dir);
  if (!engine) die(engine.error().message());
  if (std::string error = write_bench_model(model_file, shape); !error.empty()) {
    fs::remove(model_file);
    die(error);
  }
  auto model_size = fs::file_size(model_file);
  auto model = engine->load_model(model_file, 0, true, "cpu");
  // The engine maps the file, so the name can go at once: nothing is left
  // behind however the run ends.
  fs::remove(model_file);
  if (!model) die(model.error().message());

  Session tokenizer = open_session(*model, 1);
  std::vector<std::string> prompts = make_prompts(tokenizer);
  std::vector<Tokens> tokens;
  for (const std::string& prompt : prompts) tokens.push_back(*tokenizer.tokenize_prompt(prompt));
  std::size_t prefix = tokens[0].size() - 1;
  std::size_t shortest = tokens[0].size(), longest = 0;
  for (const Tokens& t : tokens) {
    auto mismatch = std::mismatch(tokens[0].begin(), tokens[0].end(), t.begin(), t.end());
    prefix = std::min<std::size_t>(prefix, mismatch.first - tokens[0].begin());
    shortest = std::min(shortest, t.size());
    longest = std::max(longest, t.size());
  }
  prefix = std::min(prefix, shortest - 1);

  llama_context_params params = session_params(*model, {kContextPerSequence, 1, std::nullopt});
  std::printf("model: n_embd %u, %u layers, %u heads (%u KV), ff %u, vocab %d, f16, %.1f MB\n",
              shape.n_embd, shape.n_layer, shape.n_head, shape.n_head_kv, shape.n_ff,
              model->api().llama_vocab_n_tokens(model->vocab()),
              static_cast<double>(model_size) / 1e6);
  std::printf("threads %d; %zu prompts of %zu-%zu tokens sharing %zu; %zu tokens generated each; best of %d\n\n",
              params.n_threads, kPrompts, shortest, longest, prefix, kGenerated, kRepeats);

  time_one_by_one(*model, {prompts[0], prompts[1]});  // pages the weights in
  const double generated = static_cast<double>(kPrompts * kGenerated);
  std::vector<double> single = best_times({
      [&] { return time_one_by_one(*model, prompts); },
      [&] { return time_generate_many(*model, prompts, 1); },
      [&] { return time_bare_one_by_one(*model, tokens); },
  });
  double one_by_one = generated / single[0];
  std::printf("one by one with generate: %.1f tok/s\n\n", one_by_one);
  std::printf("slots  generate_many tok/s  bare loop tok/s  generate_many/bare  speed-up over one by one\n");
  auto print_row = [&](std::uint32_t slots, double many_seconds, double bare_seconds) {
    double many = generated / many_seconds, bare = generated / bare_seconds;
    std::printf("%5u  %19.1f  %15.1f  %18.3f  %24.2f\n", slots, many, bare, many / bare, many / one_by_one);
    std::fflush(stdout);
  };
  print_row(1, single[1], single[2]);
  for (std::uint32_t slots : {2u, 4u, 8u}) {
    std::vector<double> times = best_times({
        [&] { return time_generate_many(*model, prompts, slots); },
        [&] { return time_bare_parallel(*model, tokens, prefix, slots); },
    });
    print_row(slots, times[0], times[1]);
  }
  return 0;
}

}  // namespace
}  // namespace velloran_llm::bench

int main(int argc, char** argv) {
  return velloran_llm::bench::run(argc > 1 ? argv[1] : VELLORAN_ENGINE_DIR);
}
