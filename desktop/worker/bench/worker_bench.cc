// What the translation worker costs on top of the translation pipeline, and
// what four parallel sequences give over one: a 200-segment document through
// the worker (open, translate with progress and live-job bookkeeping, write)
// against the same segments through translate_segments directly, with 1 and
// 4 slots, on a generated model in the catalogue's format (written in f16,
// then quantized to Q4_K_M by the engine's own llama_model_quantize).
//
// Usage: worker_bench [engine folder]
#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/doc/document.h"
#include "core/mt/pipeline.h"
#include "core/mt/prompt.h"
#include "desktop/events/event_sink.h"
#include "desktop/worker/handle.h"
#include "engine/bench/bench_model.h"
#include "engine/engine.h"
#include "engine/session.h"
#include "platform/platform.h"

namespace velloran_desktop::worker {
namespace {

namespace fs = std::filesystem;
namespace mt = velloran_core::mt;
using Clock = std::chrono::steady_clock;

constexpr int kSegments = 200;
const mt::TranslateOptions kOptions{"de", {}, std::nullopt, mt::prompt_family::HyMt2};

[[noreturn]] void die(const std::string& message) {
  std::fprintf(stderr, "worker_bench: %s\n", message.c_str());
  std::exit(1);
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Quantizes with the engine folder's own libllama (already loaded by
// Engine::load, so this finds the same library).
void quantize(const fs::path& engine_dir, const fs::path& from, const fs::path& to) {
  const std::string lib = (engine_dir / platform::library_file("llama")).string();
  void* handle = dlopen(lib.c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (handle == nullptr) die(dlerror());
  auto defaults = reinterpret_cast<llama_model_quantize_params (*)()>(
      dlsym(handle, "llama_model_quantize_default_params"));
  auto run = reinterpret_cast<std::uint32_t (*)(const char*, const char*,
                                                const llama_model_quantize_params*)>(
      dlsym(handle, "llama_model_quantize"));
  if (defaults == nullptr || run == nullptr) die("llama_model_quantize not found in " + lib);
  llama_model_quantize_params params = defaults();
  params.ftype = LLAMA_FTYPE_MOSTLY_Q4_K_M;
  params.nthread = 4;
  if (run(from.c_str(), to.c_str(), &params) != 0) die("quantizing failed");
  dlclose(handle);
}

// Remembers when each job event arrived and waits for a job's result.
class TimingSink : public EventSink {
 public:
  void emit(std::string_view event, const nlohmann::ordered_json& payload) override {
    std::lock_guard lock(mutex_);
    if (event == "job:start") started_ = Clock::now();
    if (event == "job:result") {
      finished_ = Clock::now();
      ok_ = payload["ok"].get<bool>();
      if (!ok_) error_ = payload["error"].is_string() ? payload["error"].get<std::string>() : "cancelled";
    }
    if (event == "engine:status") state_ = payload["state"].get<std::string>();
    changed_.notify_all();
  }

  // Seconds from "job:start" to "job:result" of the job that is running.
  double job_seconds() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return finished_.has_value(); });
    if (!ok_) die("the worker's job failed: " + error_);
    double seconds = std::chrono::duration<double>(*finished_ - *started_).count();
    started_.reset();
    finished_.reset();
    return seconds;
  }

  void wait_for_state(const std::string& state) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return state_ == state; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<Clock::time_point> started_, finished_;
  bool ok_ = false;
  std::string error_;
  std::string state_ = "idle";
};

// One run through translate_segments with the session the worker would make.
double time_direct(const velloran_llm::Model& model, std::uint32_t slots,
                   std::span<const velloran_core::doc::Segment> segments) {
  auto session = model.session_opts({slots == 1 ? 8192u : 3072u, slots, false});
  if (!session) die(session.error().message());
  // The worker's warm-up, so that both start alike.
  (void)session->generate(mt::build_prompt(kOptions, "Hello."), {2, 0.2f, 64, 0.95f, 0x5EED},
                          [](std::string_view) {});
  const auto start = Clock::now();
  auto outcomes = mt::translate_segments(*session, kOptions, segments, [](std::size_t) { return true; });
  const double seconds = seconds_since(start);
  if (outcomes.size() != segments.size()) die("the pipeline stopped early");
  return seconds;
}

// One file job through a worker with this many slots; its engine set-up is
// not counted.
double time_worker(TimingSink& sink, Handle& handle, std::uint32_t slots, const fs::path& document,
                   std::uint64_t id) {
  setenv("TRANSLATE_PARALLEL", std::to_string(slots).c_str(), 1);
  if (!handle.send(FileCmd{id, document.string(), "de"})) die("the worker did not start");
  const double seconds = sink.job_seconds();
  sink.wait_for_state("ready");
  (void)handle.send(UnloadCmd{});
  sink.wait_for_state("idle");
  return seconds;
}

int run(const fs::path& engine_dir) {
  const fs::path work = fs::temp_directory_path() / ("velloran-worker-bench-" + std::to_string(getpid()));
  fs::create_directories(work / "config");
  struct Cleanup {
    fs::path folder;
    ~Cleanup() { fs::remove_all(folder); }
  } cleanup{work};

  auto engine = velloran_llm::Engine::load(engine_dir);
  if (!engine) die(engine.error().message());
  const velloran_llm::bench::BenchModelShape shape;
  const fs::path f16 = work / "bench-f16.gguf", q4 = work / "bench-Q4_K_M.gguf";
  if (std::string error = velloran_llm::bench::write_bench_model(f16, shape); !error.empty()) die(error);
  quantize(engine_dir, f16, q4);
  const auto f16_size = fs::file_size(f16), q4_size = fs::file_size(q4);
  fs::remove(f16);

  const fs::path document = work / "report.txt";
  {
    std::ofstream out(document);
    for (int i = 0; i < kSegments; ++i) out << "Sentence number " << i << " of the report.\n\n";
  }
  auto opened = velloran_core::doc::Document::open(document);
  if (!opened) die(opened.error().chain());
  const auto segments = opened->segments();

  auto model = engine->load_model(q4, 0, true, "CPU");
  if (!model) die(model.error().message());
  llama_context_params params = velloran_llm::session_params(*model, {8192, 1, false});
  std::printf("model: n_embd %u, %u layers, ff %u; f16 %.0f MB, Q4_K_M %.0f MB; %d threads\n",
              shape.n_embd, shape.n_layer, shape.n_ff, f16_size / 1e6, q4_size / 1e6,
              params.n_threads);
  std::printf("document: %zu segments, each answer runs to its token limit (%zu tokens)\n\n",
              segments.size(), mt::token_limit(segments[0].text));

  setenv("XDG_CONFIG_HOME", (work / "config").c_str(), 1);
  setenv("TRANSLATE_LLM_DIR", engine_dir.c_str(), 1);
  setenv("TRANSLATE_LLM_MODEL", q4.c_str(), 1);
  auto sink = std::make_shared<TimingSink>();
  Handle handle(Context{sink, nullptr});

  std::uint64_t id = 0;
  (void)time_direct(*model, 1, segments.first(8));  // pages the weights in
  const double direct1 = time_direct(*model, 1, segments);
  const double worker1 = time_worker(*sink, handle, 1, document, ++id);
  const double direct4 = time_direct(*model, 4, segments);
  const double worker4 = time_worker(*sink, handle, 4, document, ++id);

  std::printf("slots  translate_segments s  worker s  worker/direct\n");
  std::printf("%5d  %20.2f  %8.2f  %13.3f\n", 1, direct1, worker1, worker1 / direct1);
  std::printf("%5d  %20.2f  %8.2f  %13.3f\n", 4, direct4, worker4, worker4 / direct4);
  std::printf("\n4 slots over 1: translate_segments %.2fx, worker %.2fx\n", direct1 / direct4,
              worker1 / worker4);
  return 0;
}

}  // namespace
}  // namespace velloran_desktop::worker

int main(int argc, char** argv) {
  return velloran_desktop::worker::run(argc > 1 ? argv[1] : VELLORAN_ENGINE_DIR);
}
