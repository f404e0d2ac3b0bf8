// What the translation worker costs on top of the translation pipeline, and
// what four parallel sequences give over one: a 200-segment document through
// the worker (open, translate with progress and live-job bookkeeping, write)
// against the same segments through translate_segments directly, with 1 and
// 4 slots, on a generated model in the catalogue's format (written in f16,
// then quantized to Q4_K_M by the engine's own llama_model_quantize).
//
// One sequence decodes one token per engine call, and every call wakes the
// engine's threads and meets them at barriers; when other programs keep the
// machine's processors busy, a descheduled engine thread stalls the others,
// so the one-slot figures stretch with the machine's load far more than the
// four-slot ones. Each run therefore also prints the processors this process
// used and those the rest of the machine used meanwhile (from /proc/stat): a
// ratio is only the worker's cost when both of its runs saw the same load.
//
// Usage: worker_bench [engine folder]
#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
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

// The time this process and the whole machine have spent on the processors
// so far, in seconds.
struct Usage {
  Clock::time_point when;
  double own = 0;      // this process, user and system, all its threads
  double machine = 0;  // every processor of the machine, busy in any program
};

Usage usage_now() {
  Usage usage;
  usage.when = Clock::now();
  rusage self{};
  getrusage(RUSAGE_SELF, &self);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  usage.own = seconds(self.ru_utime) + seconds(self.ru_stime);
  // The first line of /proc/stat: user nice system idle iowait irq softirq
  // steal, in clock ticks; all but idle and iowait are busy.
  std::ifstream stat("/proc/stat");
  std::string cpu;
  unsigned long long user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0, softirq = 0,
                     steal = 0;
  stat >> cpu >> user >> nice >> system >> idle >> iowait >> irq >> softirq >> steal;
  usage.machine = static_cast<double>(user + nice + system + irq + softirq + steal) /
                  static_cast<double>(sysconf(_SC_CLK_TCK));
  return usage;
}

// One timed run: its seconds, and the processors in use on average while it
// ran, by this process and by everything else.
struct Timed {
  double seconds = 0;
  double own_cpus = 0;
  double other_cpus = 0;
};

Timed timed_between(const Usage& start, const Usage& end) {
  Timed timed;
  timed.seconds = std::chrono::duration<double>(end.when - start.when).count();
  if (timed.seconds <= 0) return timed;
  timed.own_cpus = (end.own - start.own) / timed.seconds;
  timed.other_cpus = std::max(0.0, (end.machine - start.machine) - (end.own - start.own)) / timed.seconds;
  return timed;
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
    if (event == "job:start") started_ = usage_now();
    if (event == "job:result") {
      finished_ = usage_now();
      ok_ = payload["ok"].get<bool>();
      if (!ok_) error_ = payload["error"].is_string() ? payload["error"].get<std::string>() : "cancelled";
    }
    if (event == "engine:status") state_ = payload["state"].get<std::string>();
    changed_.notify_all();
  }

  // From "job:start" to "job:result" of the job that is running.
  Timed job_time() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return finished_.has_value(); });
    if (!ok_) die("the worker's job failed: " + error_);
    const Timed timed = timed_between(*started_, *finished_);
    started_.reset();
    finished_.reset();
    return timed;
  }

  void wait_for_state(const std::string& state) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return state_ == state; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<Usage> started_, finished_;
  bool ok_ = false;
  std::string error_;
  std::string state_ = "idle";
};

// One run through translate_segments with the session the worker would make.
Timed time_direct(const velloran_llm::Model& model, std::uint32_t slots,
                   std::span<const velloran_core::doc::Segment> segments) {
  auto session = model.session_opts({slots == 1 ? 8192u : 3072u, slots, false});
  if (!session) die(session.error().message());
  // The worker's warm-up, so that both start alike.
  (void)session->generate(mt::build_prompt(kOptions, "Hello."), {2, 0.2f, 64, 0.95f, 0x5EED},
                          [](std::string_view) {});
  const Usage start = usage_now();
  auto outcomes = mt::translate_segments(*session, kOptions, segments, [](std::size_t) { return true; });
  const Timed timed = timed_between(start, usage_now());
  if (outcomes.size() != segments.size()) die("the pipeline stopped early");
  return timed;
}

// One file job through a worker with this many slots; its engine set-up is
// not counted.
Timed time_worker(TimingSink& sink, Handle& handle, std::uint32_t slots, const fs::path& document,
                   std::uint64_t id) {
  setenv("TRANSLATE_PARALLEL", std::to_string(slots).c_str(), 1);
  if (!handle.send(FileCmd{id, document.string(), "de"})) die("the worker did not start");
  const Timed timed = sink.job_time();
  sink.wait_for_state("ready");
  (void)handle.send(UnloadCmd{});
  sink.wait_for_state("idle");
  return timed;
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

  (void)time_direct(*model, 1, segments.first(8));  // pages the weights in
  std::printf("slots  run                        s  own CPUs  other CPUs\n");
  std::uint64_t id = 0;
  auto row = [](std::uint32_t slots, const char* name, const Timed& timed) {
    std::printf("%5u  %-18s  %8.2f  %8.2f  %10.2f\n", slots, name, timed.seconds, timed.own_cpus,
                timed.other_cpus);
    std::fflush(stdout);
  };
  // Two runs of each, in the order direct, worker, worker, direct, so that a
  // load that rises or falls steadily weighs on both alike; each keeps its
  // faster run.
  auto both = [&](std::uint32_t slots) {
    std::array<Timed, 4> runs;
    runs[0] = time_direct(*model, slots, segments);
    row(slots, "translate_segments", runs[0]);
    runs[1] = time_worker(*sink, handle, slots, document, ++id);
    row(slots, "worker", runs[1]);
    runs[2] = time_worker(*sink, handle, slots, document, ++id);
    row(slots, "worker", runs[2]);
    runs[3] = time_direct(*model, slots, segments);
    row(slots, "translate_segments", runs[3]);
    return std::pair{std::min(runs[0].seconds, runs[3].seconds),
                     std::min(runs[1].seconds, runs[2].seconds)};
  };
  const auto [direct1, worker1] = both(1);
  const auto [direct4, worker4] = both(4);

  std::printf("\nfaster of two runs, s: 1 slot translate_segments %.2f, worker %.2f; "
              "4 slots translate_segments %.2f, worker %.2f\n",
              direct1, worker1, direct4, worker4);
  std::printf("worker / translate_segments: 1 slot %.3f, 4 slots %.3f\n", worker1 / direct1,
              worker4 / direct4);
  std::printf("4 slots over 1: translate_segments %.2fx, worker %.2fx\n", direct1 / direct4,
              worker1 / worker4);
  return 0;
}

}  // namespace
}  // namespace velloran_desktop::worker

int main(int argc, char** argv) {
  return velloran_desktop::worker::run(argc > 1 ? argv[1] : VELLORAN_ENGINE_DIR);
}
