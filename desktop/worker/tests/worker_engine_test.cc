// The worker end to end on the real engine with the generated models, its
// events recorded and compared whole. Times are the only values normalised:
// "elapsedMs" becomes 0, a number in "etaMs" becomes "n", and the test's
// configuration folder in "outPath" becomes "$CFG".
#include <gtest/gtest.h>

#include <stdlib.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/doc/document.h"
#include "desktop/events/recording_sink.h"
#include "desktop/main/job_preview.h"
#include "desktop/providers/tests/engine_test_environment.h"
#include "desktop/worker/handle.h"

namespace velloran_desktop::worker {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

// What the successor model produces here for each text it translates, so every successful segment
// and quick text equals it.
const std::string kAlphabet = "abcdefghijklmnopqrstuvwxyz";
const fs::path kModels = VELLORAN_TEST_MODELS_DIR;

// Records every event and then runs the test's hook on the emitting thread,
// which is how a test acts at an exact point of the worker's run.
class HookedSink : public EventSink {
 public:
  using Hook = std::function<void(std::string_view, const ordered_json&)>;

  // Records first, so the event is kept even when the hook throws or blocks. The hook is copied
  // under the mutex and run outside it, so a blocking hook does not hold the lock and set_hook
  // from another thread does not wait on it.
  void emit(std::string_view event, const ordered_json& payload) override {
    recording.emit(event, payload);
    Hook hook;
    {
      std::lock_guard lock(mutex_);
      hook = hook_;
    }
    if (hook) hook(event, payload);
  }

  void set_hook(Hook hook) {
    std::lock_guard lock(mutex_);
    hook_ = std::move(hook);
  }

  RecordingSink recording;

 private:
  std::mutex mutex_;
  Hook hook_;
};

// Holds the worker thread inside one event until the test opens it.
class Gate {
 public:
  // Marks the gate reached and wakes wait_reached, then blocks until open. open_ is never reset,
  // so once opened every later call passes straight through.
  void wait() {
    std::unique_lock lock(mutex_);
    reached_ = true;
    changed_.notify_all();
    changed_.wait(lock, [&] { return open_; });
  }
  void wait_reached() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return reached_; });
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool reached_ = false;
  bool open_ = false;
};

// Where a test's sink throws: an event, and for "engine:status" its state.
struct ThrowPoint {
  const char* event;
  const char* state;
};

class WorkerOnEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the X's in place, so the buffer must be writable and root_ is taken from it
    // afterwards.
    char pattern[] = "/tmp/worker-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    fs::create_directories(root_ / "docs");
    // Config, home and settings point under root_. TRANSLATE_PARALLEL=2 gives two sequences unless
    // a test sets it again. The GPU layers variable is cleared so the machine's environment does
    // not change the plan.
    setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    setenv("HOME", root_.c_str(), 1);
    setenv("TRANSLATE_LLM_DIR", VELLORAN_ENGINE_DIR, 1);
    setenv("TRANSLATE_PARALLEL", "2", 1);
    unsetenv("TRANSLATE_SETTINGS_DIR");
    unsetenv("TRANSLATE_GPU_LAYERS");
    use_model("successor.gguf");
    // The output folder base that lines() rewrites to $CFG.
    config_ = root_ / "config" / "com.ardentic.translate";
    sink_ = std::make_shared<HookedSink>();
    // The second context member receives each recorded run's milliseconds. runs_ tells whether a
    // job counted for the usage statistics.
    handle_ = std::make_unique<Handle>(
        Context{sink_, [this](double ms) { runs_.push_back(ms); }});
  }

  void TearDown() override {
    // The handle is closed and its idle status awaited before the folder the worker writes into is
    // removed.
    close_handle();
    fs::remove_all(root_);
  }

  void close_handle() {
    // Cleared first so a test's hook, which may refer to its locals or a gate, is not run during
    // shutdown.
    sink_->set_hook(nullptr);
    // Without any recorded event the thread never started (reload and unload alone start nothing),
    // so no closing idle will arrive to wait for.
    const bool started = !sink_->recording.events().empty();
    handle_.reset();  // closes the channel: the thread ends with "idle"
    if (started) {
      EXPECT_TRUE(wait_for_idle()) << "the worker thread did not end";
    }
  }

  // A new handle and sink, as at the start of a test.
  void restart() {
    close_handle();
    sink_ = std::make_shared<HookedSink>();
    handle_ = std::make_unique<Handle>(
        Context{sink_, [this](double ms) { runs_.push_back(ms); }});
  }

  // Holds the worker thread in each event of this name until the gate opens.
  void hold_at(const char* event, Gate& gate) {
    // The gate is captured by reference and must outlive the hook. That is why the helpers below
    // keep it in held_.
    sink_->set_hook([event, &gate](std::string_view name, const ordered_json&) {
      if (name == event) gate.wait();
    });
  }

  // Starts file job 1 on a.txt of `paragraphs` paragraphs and, while that
  // job is held at its start, points the next set-up at `model` and queues a
  // reload and then `queued`; then lets the job go on.
  void reload_behind_first_job(int paragraphs, const char* model, std::vector<Cmd> queued) {
    // A member, so the gate outlives this call while the hook still refers to it.
    held_ = std::make_unique<Gate>();
    hold_at("job:start", *held_);
    send(FileCmd{1, document("a.txt", paragraphs).string(), "de"});
    // Once job 1 is inside its start event, its session is already loaded. Changing the model now
    // affects only the set-up the reload triggers.
    held_->wait_reached();
    use_model(model);
    send(ReloadCmd{});
    for (Cmd& cmd : queued) send(std::move(cmd));
    sink_->set_hook(nullptr);
    held_->open();
  }

  // With no model installed, sends file job 1 and, while its set-up is held
  // at the first status, queues `queued`; then lets the set-up fail with
  // `then` as the sink's hook.
  void queue_behind_failing_set_up(std::vector<Cmd> queued, HookedSink::Hook then = nullptr) {
    use_model(nullptr);
    held_ = std::make_unique<Gate>();
    // The first event of the set-up is the loading status. Holding there puts the queued commands
    // in the channel before the set-up fails, so the failing thread answers them.
    hold_at("engine:status", *held_);
    send(FileCmd{1, document("a.txt", 1).string(), "de"});
    held_->wait_reached();
    for (Cmd& cmd : queued) send(std::move(cmd));
    // The new hook sees only later events; the held loading status is already recorded.
    sink_->set_hook(std::move(then));
    held_->open();
  }

  // A hook that throws after the sink recorded each event of this name (and,
  // for "engine:status", of this state).
  static HookedSink::Hook throwing_at(const ThrowPoint& point) {
    // The point is captured by value; its pointers refer to string literals, so they outlive the
    // hook.
    return [point](std::string_view name, const ordered_json& payload) {
      // A null state matches every event of that name.
      if (name == point.event && (!point.state || payload["state"] == point.state)) {
        throw std::runtime_error("the window is gone");
      }
    };
  }

  // Sets the variable read by the next set-up. nullptr removes it so no model is given.
  static void use_model(const char* file) {
    if (file == nullptr) {
      unsetenv("TRANSLATE_LLM_MODEL");
    } else {
      setenv("TRANSLATE_LLM_MODEL", (kModels / file).c_str(), 1);
    }
  }

  // A text document of n paragraphs.
  fs::path document(const std::string& name, int n) {
    // Paragraphs are separated by a blank line, so n paragraphs give n segments; the tests rely on
    // this for every total.
    const fs::path path = root_ / "docs" / name;
    std::ofstream out(path, std::ios::binary);
    for (int i = 0; i < n; ++i) out << "Sentence number " << i << " of the report.\n\n";
    return path;
  }

  void send(Cmd cmd) { ASSERT_TRUE(handle_->send(std::move(cmd)).ok()); }

  // The events so far, as "name payload" lines with the times normalised.
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    for (const RecordedEvent& event : sink_->recording.events()) {
      ordered_json payload = event.payload;
      if (event.name == "job:progress") {
        payload["elapsedMs"] = 0;
        // A null estimate stays null, so the expected lines still show whether an estimate was
        // given.
        if (!payload["etaMs"].is_null()) payload["etaMs"] = "n";
      }
      // Failed and cancelled results carry a null result, which has no times or path to normalise.
      if (event.name == "job:result" && payload["result"].is_object()) {
        ordered_json& result = payload["result"];
        result["elapsedMs"] = 0;
        std::string path = result["outPath"];
        if (path.starts_with(config_.string())) path = "$CFG" + path.substr(config_.string().size());
        result["outPath"] = path;
      }
      out.push_back(event.name + " " + payload.dump());
    }
    return out;
  }

  std::string joined() const {
    std::string text;
    for (const std::string& line : lines()) text += line + "\n";
    return text;
  }

  // Waits until `count` events have arrived and the last is a status of `state`.
  bool wait_for(std::size_t count, std::string_view state) {
    // count is a minimum, so a later status of the same state also satisfies it. The callers
    // therefore pass the full expected count.
    return sink_->recording.wait_until([&](const std::vector<RecordedEvent>& events) {
      return events.size() >= count && events.back().name == "engine:status" &&
             events.back().payload["state"] == state;
    });
  }
  bool wait_for_idle() {
    return sink_->recording.wait_until([&](const std::vector<RecordedEvent>& events) {
      return !events.empty() && events.back().name == "engine:status" &&
             events.back().payload["state"] == "idle";
    });
  }

  fs::path root_;
  fs::path config_;
  std::shared_ptr<HookedSink> sink_;
  std::unique_ptr<Handle> handle_;
  std::vector<double> runs_;
  std::unique_ptr<Gate> held_;
};

// Expected lines.
std::string status(const char* state, const char* model = nullptr, const char* message = nullptr) {
  ordered_json json;
  json["state"] = state;
  json["message"] = message ? ordered_json(message) : nullptr;
  json["model"] = model ? ordered_json(model) : nullptr;
  return "engine:status " + json.dump();
}
std::string job_start(std::uint64_t id) { return "job:start {\"id\":" + std::to_string(id) + "}"; }
std::string progress(std::uint64_t id, std::uint64_t done, std::uint64_t total, bool eta = false) {
  ordered_json json;
  json["id"] = id;
  json["done"] = done;
  json["total"] = total;
  json["elapsedMs"] = 0;
  json["etaMs"] = eta ? ordered_json("n") : nullptr;
  return "job:progress " + json.dump();
}
// done from 0 through total with no estimate: total + 1 events.
std::vector<std::string> progress_run(std::uint64_t id, std::uint64_t total) {
  std::vector<std::string> out;
  for (std::uint64_t done = 0; done <= total; ++done) out.push_back(progress(id, done, total));
  return out;
}
// Built with $CFG because lines() rewrites the real configuration folder to it.
std::string done(std::uint64_t id, const std::string& out, std::uint64_t segments,
                 std::vector<std::uint64_t> kept = {}) {
  ordered_json result;
  result["outPath"] = "$CFG/output/job-" + std::to_string(id) + "/" + out;
  result["suggestedName"] = out;
  result["segments"] = segments;
  result["keptOriginal"] = kept;
  result["elapsedMs"] = 0;
  ordered_json json;
  json["id"] = id;
  json["ok"] = true;
  json["cancelled"] = false;
  json["result"] = result;
  json["error"] = nullptr;
  return "job:result " + json.dump();
}
std::string failed(std::uint64_t id, const std::string& error) {
  ordered_json json;
  json["id"] = id;
  json["ok"] = false;
  json["cancelled"] = false;
  json["result"] = nullptr;
  json["error"] = error;
  return "job:result " + json.dump();
}
std::string cancelled(std::uint64_t id) {
  return "job:result {\"id\":" + std::to_string(id) +
         ",\"ok\":false,\"cancelled\":true,\"result\":null,\"error\":null}";
}
std::string quick(std::uint64_t id, const char* text, const char* error = nullptr) {
  ordered_json json;
  json["id"] = id;
  json["ok"] = text != nullptr;
  json["text"] = text ? ordered_json(text) : nullptr;
  json["error"] = error ? ordered_json(error) : nullptr;
  return "quick:result " + json.dump();
}

// Concatenates expected line lists.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A successful set-up: loading before an entry is chosen, loading with it, then ready.
const std::vector<std::string> kSetUp = {status("loading"), status("loading", "good"),
                                         status("ready", "good")};

// total + 5 events: start, working, the progress run, the result and ready. For 3 segments that is
// 8, or 11 with kSetUp.
std::vector<std::string> file_job(std::uint64_t id, const std::string& out, std::uint64_t n) {
  return std::vector<std::string>{job_start(id), status("working", "good")} + progress_run(id, n) +
         std::vector<std::string>{done(id, out, n), status("ready", "good")};
}

TEST_F(WorkerOnEngine, TheFirstJobStartsTheThread) {
  send(FileCmd{1, document("Notes.TXT", 3).string(), "fr"});
  // 3 set-up events plus 8 for the three-segment job.
  ASSERT_TRUE(wait_for(11, "ready")) << joined();
  EXPECT_EQ(lines(), (kSetUp + file_job(1, "Notes.fr.txt", 3)));

  auto written = velloran_core::doc::Document::open(config_ / "output/job-1/Notes.fr.txt");
  ASSERT_TRUE(written.ok()) << written.error().chain();
  ASSERT_EQ(written->segments().size(), 3u);
  for (const auto& segment : written->segments()) EXPECT_EQ(segment.text, kAlphabet);
  ASSERT_EQ(runs_.size(), 1u);  // the run was recorded for the usage statistics
  EXPECT_GE(runs_[0], 0);

  // A finished job stays in the live map with state done until it is forgotten.
  auto page = job_preview(*handle_->live, 1, 0, 10);
  ASSERT_TRUE(page.ok());
  EXPECT_EQ(page->state, "done");
  EXPECT_EQ(page->done, 3u);
  EXPECT_EQ(page->segments[2].translated, kAlphabet);
}

TEST_F(WorkerOnEngine, NoModelAnswersEveryQueuedCommandAndEndsIdle) {
  // The reload gets no answer of its own. Both file jobs and the quick text each get NO_MODEL, and
  // the thread ends idle.
  queue_behind_failing_set_up(
      {QuickCmd{2, "Hello", "de"}, ReloadCmd{}, FileCmd{3, document("b.txt", 1).string(), "de"}});
  ASSERT_TRUE(wait_for_idle());
  EXPECT_EQ(lines(), (std::vector<std::string>{
                         status("loading"), status("error", nullptr, "NO_MODEL"),
                         failed(1, "NO_MODEL"), quick(2, nullptr, "NO_MODEL"), failed(3, "NO_MODEL"),
                         status("idle")}));
  // A job that failed at set-up never entered the live map.
  EXPECT_TRUE(job_preview(*handle_->live, 1, 0, 1).error() == "no such job");
}

TEST_F(WorkerOnEngine, AModelThatDoesNotLoadReportsTheErrorWithTheModel) {
  for (const char* file : {"corrupt.gguf", "truncated.gguf"}) {
    SCOPED_TRACE(file);
    use_model(file);
    // The same handle serves both files. Each failed set-up ends its thread with idle, and the
    // next file job starts a new one, so only the events after before are compared.
    const std::size_t before = sink_->recording.events().size();
    send(FileCmd{1, document("a.txt", 1).string(), "de"});
    ASSERT_TRUE(wait_for(before + 5, "idle")) << joined();
    // Unlike NO_MODEL, the error status carries good because the entry was chosen before the model
    // failed to load.
    const std::string error =
        "could not load the translation model: failed to load model " + (kModels / file).string();
    std::vector<std::string> all = lines();
    EXPECT_EQ(std::vector<std::string>(all.begin() + before, all.end()),
              (std::vector<std::string>{status("loading"), status("loading", "good"),
                                        status("error", "good", error.c_str()), failed(1, error),
                                        status("idle")}));
  }
}

TEST_F(WorkerOnEngine, ACancelStoredBeforeTheJobStartsStopsIt) {
  // The cancel is stored in the cell before job 1 exists; the job sees its own id there as soon as
  // it starts.
  handle_->cancel_job(1);
  send(FileCmd{1, document("a.txt", 4).string(), "de"});
  // 3 set-up events plus start, working, cancelled and ready. No progress is reported.
  ASSERT_TRUE(wait_for(7, "ready")) << joined();
  EXPECT_EQ(lines(), (kSetUp + std::vector<std::string>{job_start(1), status("working", "good"),
                                                       cancelled(1), status("ready", "good")}));
  EXPECT_EQ(handle_->cancel->load(), 0u);  // reset from the job's id
  // A cancelled job leaves no output folder.
  EXPECT_FALSE(fs::exists(config_ / "output/job-1"));
  EXPECT_EQ(job_preview(*handle_->live, 1, 0, 1)->state, "cancelled");
}

TEST_F(WorkerOnEngine, ACancelDuringALongDocumentStopsItAndKeepsWhatIsDone) {
  sink_->set_hook([&](std::string_view name, const ordered_json& payload) {
    // Runs on the worker thread inside the progress event, so the cancel lands at a known point of
    // the job.
    if (name == "job:progress" && payload["done"] == 2) handle_->cancel_job(1);
  });
  send(FileCmd{1, document("long.txt", 60).string(), "de"});
  ASSERT_TRUE(wait_for(10, "ready")) << joined();
  EXPECT_EQ(lines(), (kSetUp + std::vector<std::string>{job_start(1), status("working", "good"),
                                                       progress(1, 0, 60), progress(1, 1, 60),
                                                       progress(1, 2, 60), cancelled(1),
                                                       status("ready", "good")}));
  EXPECT_FALSE(fs::exists(config_ / "output/job-1"));
  auto page = job_preview(*handle_->live, 1, 0, 60);
  ASSERT_TRUE(page.ok());
  EXPECT_EQ(page->state, "cancelled");
  // The count is at least the two reported segments and stops short of 60. Segments in flight on
  // the two sequences may also have finished.
  EXPECT_GE(page->done, 2u);
  EXPECT_LT(page->done, 60u);
  EXPECT_EQ(page->segments[0].translated, kAlphabet);
  EXPECT_EQ(page->segments[59].translated, std::nullopt);
  // A cancelled run is not recorded for the usage statistics.
  EXPECT_TRUE(runs_.empty());
}

TEST_F(WorkerOnEngine, ACancelForAnotherJobStaysInTheCell) {
  // The cell holds another job's id, so job 1 runs to the end and the cell keeps 99.
  handle_->cancel_job(99);
  send(FileCmd{1, document("a.txt", 2).string(), "de"});
  ASSERT_TRUE(wait_for(10, "ready")) << joined();
  EXPECT_EQ(lines(), (kSetUp + file_job(1, "a.de.txt", 2)));
  EXPECT_EQ(handle_->cancel->load(), 99u);
}

TEST_F(WorkerOnEngine, AForgottenJobGoesOnWithoutEstimatesOrRecord) {
  setenv("TRANSLATE_PARALLEL", "1", 1);
  std::vector<std::string> pages;
  sink_->set_hook([&](std::string_view name, const ordered_json& payload) {
    // The live entry goes while the job runs; the job still finishes and writes its copy.
    if (name == "job:progress" && payload["done"] == 1) handle_->forget_job(1);
  });
  send(FileCmd{1, document("a.txt", 5).string(), "de"});
  // 3 set-up events plus 10 for five segments.
  ASSERT_TRUE(wait_for(13, "ready")) << joined();
  // Without the forget, one sequence would give estimates from 3 finished on.
  EXPECT_EQ(lines(), (kSetUp + file_job(1, "a.de.txt", 5)));
  EXPECT_TRUE(fs::exists(config_ / "output/job-1/a.de.txt"));
  EXPECT_EQ(job_preview(*handle_->live, 1, 0, 1).error(), "no such job");
}

TEST_F(WorkerOnEngine, EstimatesAppearOnceEnoughIsDone) {
  // With one sequence an estimate needs three finished segments (n + 2), so done 3 and 4 carry
  // one.
  setenv("TRANSLATE_PARALLEL", "1", 1);
  send(FileCmd{1, document("a.txt", 4).string(), "de"});
  ASSERT_TRUE(wait_for(12, "ready")) << joined();
  EXPECT_EQ(lines(), (kSetUp + std::vector<std::string>{
                                  job_start(1), status("working", "good"), progress(1, 0, 4),
                                  progress(1, 1, 4), progress(1, 2, 4), progress(1, 3, 4, true),
                                  progress(1, 4, 4, true), done(1, "a.de.txt", 4),
                                  status("ready", "good")}));
}

TEST_F(WorkerOnEngine, PreviewPagesWhileTheJobRunsAndAfterItEnded) {
  std::optional<PreviewPage> during;
  sink_->set_hook([&](std::string_view name, const ordered_json& payload) {
    if (name == "job:progress" && payload["done"] == 2) {
      // Read on the worker thread inside the progress event, while the job is still working.
      during = *job_preview(*handle_->live, 1, 1, 3);
    }
  });
  send(FileCmd{1, document("a.txt", 6).string(), "de"});
  ASSERT_TRUE(wait_for(14, "ready")) << joined();
  ASSERT_TRUE(during);
  EXPECT_EQ(during->state, "working");
  EXPECT_EQ(during->done, 2u);
  EXPECT_EQ(during->from, 1u);
  ASSERT_EQ(during->segments.size(), 3u);
  EXPECT_EQ(during->segments[0].source, "Sentence number 1 of the report.");
  EXPECT_EQ(during->segments[0].translated, kAlphabet);
  EXPECT_EQ(during->segments[2].translated, std::nullopt);

  // A count of 0 returns the single segment at from.
  auto after = job_preview(*handle_->live, 1, 4, 0);
  ASSERT_TRUE(after.ok());
  EXPECT_EQ(to_json(*after).dump(),
            R"({"name":"a.txt","to":"de","state":"done","total":6,"done":6,"from":4,"segments":[)"
            R"({"index":4,"kind":"paragraph","label":null,"source":"Sentence number 4 of the report.",)"
            R"("translated":"abcdefghijklmnopqrstuvwxyz","kept":false}]})");
  handle_->forget_job(1);
  EXPECT_EQ(job_preview(*handle_->live, 1, 0, 1).error(), "no such job");
}

TEST_F(WorkerOnEngine, AQuickTextWaitsBehindAFileJob) {
  Gate gate;
  hold_at("job:start", gate);
  // Held at job 1's start, so both quick texts are queued behind the file job.
  send(FileCmd{1, document("a.txt", 2).string(), "de"});
  gate.wait_reached();
  send(QuickCmd{2, "Hello world.", "de"});
  send(QuickCmd{3, "Good morning.", "fr"});
  sink_->set_hook(nullptr);
  gate.open();
  // 3 + 7 for the two-segment job + 3 for each quick text = 16.
  ASSERT_TRUE(wait_for(16, "ready")) << joined();
  EXPECT_EQ(lines(), (kSetUp + file_job(1, "a.de.txt", 2) +
                         std::vector<std::string>{
                             status("working", "good"), quick(2, kAlphabet.c_str()),
                             status("ready", "good"), status("working", "good"),
                             quick(3, kAlphabet.c_str()), status("ready", "good")}));
}

TEST_F(WorkerOnEngine, AQuickTextWithoutAReliableTranslation) {
  // This model gives no usable answer, so the quick text fails with the message while the engine
  // returns to ready.
  use_model("always-end.gguf");
  send(QuickCmd{1, "Hello world.", "de"});
  ASSERT_TRUE(wait_for(6, "ready")) << joined();
  EXPECT_EQ(lines(), (kSetUp + std::vector<std::string>{
                                  status("working", "good"),
                                  quick(1, nullptr, "could not produce a reliable translation"),
                                  status("ready", "good")}));
}

TEST_F(WorkerOnEngine, AReloadLoadsTheNewSettingsForTheQueuedJobs) {
  // The first session is loaded; the next one reads the model afresh.
  reload_behind_first_job(2, "always-end.gguf", {FileCmd{2, document("b.txt", 2).string(), "de"}});
  // 3 + 7 for job 1, a new set-up of 3, then 9 for job 2's start, working, five progress events,
  // result and ready.
  ASSERT_TRUE(wait_for(22, "ready")) << joined();
  // No segment gets a translation from the second model: the first pass's
  // answers are refused (progress stays 0), the greedy second pass's too,
  // and every segment keeps its source text.
  EXPECT_EQ(lines(), (kSetUp + file_job(1, "a.de.txt", 2) + kSetUp +
                      std::vector<std::string>{job_start(2), status("working", "good"),
                                               progress(2, 0, 2), progress(2, 0, 2),
                                               progress(2, 0, 2), progress(2, 1, 2),
                                               progress(2, 2, 2), done(2, "b.de.txt", 2, {0, 1}),
                                               status("ready", "good")}));
  auto written = velloran_core::doc::Document::open(config_ / "output/job-2/b.de.txt");
  ASSERT_TRUE(written.ok());
  // Kept segments are written with their source text.
  EXPECT_EQ(written->segments()[1].text, "Sentence number 1 of the report.");
}

TEST_F(WorkerOnEngine, AfterAnUnloadTheNextJobStartsANewThread) {
  send(FileCmd{1, document("a.txt", 1).string(), "de"});
  ASSERT_TRUE(wait_for(9, "ready")) << joined();
  // The unload ends the thread with idle, the tenth event.
  send(UnloadCmd{});
  ASSERT_TRUE(wait_for(10, "idle")) << joined();
  EXPECT_TRUE(handle_->send(UnloadCmd{}).ok());  // no thread: dropped
  // Reload without a thread is also accepted and does nothing; no events follow.
  EXPECT_TRUE(handle_->send(ReloadCmd{}).ok());
  send(FileCmd{2, document("b.txt", 1).string(), "de"});
  // 10 + 3 for the new set-up + 6 for job 2 = 19.
  ASSERT_TRUE(wait_for(19, "ready")) << joined();
  EXPECT_EQ(lines(), (kSetUp + file_job(1, "a.de.txt", 1) + std::vector<std::string>{status("idle")} +
                         kSetUp + file_job(2, "b.de.txt", 1)));
}

// A command that reaches the channel after the thread took an unload, while
// the thread is still on its way out, is served, not dropped.
TEST_F(WorkerOnEngine, ACommandSentWhileTheThreadEndsIsServed) {
  send(FileCmd{1, document("a.txt", 1).string(), "de"});
  ASSERT_TRUE(wait_for(9, "ready")) << joined();
  Gate gate;
  sink_->set_hook([&](std::string_view, const ordered_json& payload) {
    // Holds the thread after it has reported idle and before it ends.
    if (payload.contains("state") && payload["state"] == "idle") gate.wait();
  });
  send(UnloadCmd{});
  gate.wait_reached();  // the thread has reported "idle" and not yet ended
  send(FileCmd{2, document("b.txt", 1).string(), "de"});
  send(QuickCmd{3, "Hello world.", "de"});
  sink_->set_hook(nullptr);
  gate.open();
  // 9 + idle + 9 for the new set-up and job 2 + 3 for quick 3 = 22.
  ASSERT_TRUE(wait_for(22, "ready")) << joined();
  EXPECT_EQ(lines(), (kSetUp + file_job(1, "a.de.txt", 1) + std::vector<std::string>{status("idle")} +
                         kSetUp + file_job(2, "b.de.txt", 1) +
                         std::vector<std::string>{status("working", "good"),
                                                  quick(3, kAlphabet.c_str()),
                                                  status("ready", "good")}));
}

// The same window after a failed set-up: the late command gets its own
// attempt and its own answer.
TEST_F(WorkerOnEngine, ACommandSentWhileAFailedThreadEndsIsAnswered) {
  use_model(nullptr);
  Gate gate;
  // Holds the failed thread at its closing idle, so the quick text reaches the channel while that
  // thread is ending.
  sink_->set_hook([&](std::string_view, const ordered_json& payload) {
    if (payload.contains("state") && payload["state"] == "idle") gate.wait();
  });
  send(FileCmd{1, document("a.txt", 1).string(), "de"});
  gate.wait_reached();
  send(QuickCmd{2, "Hello", "de"});
  sink_->set_hook(nullptr);
  gate.open();
  // Waits for exactly 8 events. The next check makes sure the last of them is the second idle.
  ASSERT_TRUE(sink_->recording.wait_until([](const std::vector<RecordedEvent>& events) {
    return events.size() == 8;
  }));
  ASSERT_TRUE(wait_for(8, "idle")) << joined();
  EXPECT_EQ(lines(), (std::vector<std::string>{
                         status("loading"), status("error", nullptr, "NO_MODEL"),
                         failed(1, "NO_MODEL"), status("idle"), status("loading"),
                         status("error", nullptr, "NO_MODEL"), quick(2, nullptr, "NO_MODEL"),
                         status("idle")}));
}

TEST_F(WorkerOnEngine, FailedJobsEndWithTheirErrorAndTheWorkerGoesOn) {
  // The translated copy's name is taken by a folder, so the write fails.
  fs::create_directories(config_ / "output/job-2/b.de.txt");
  sink_->set_hook([&](std::string_view name, const ordered_json& payload) {
    // Unlike status events, a throw from a job's progress event fails that job with the
    // exception's message. A throw that is not a std::exception gives unknown error.
    if (name == "job:progress" && payload["id"] == 4) throw std::runtime_error("the sink broke");
    if (name == "job:progress" && payload["id"] == 5) throw 5;  // not a std::exception
  });
  send(FileCmd{1, (root_ / "docs/missing.txt").string(), "de"});
  send(FileCmd{2, document("b.txt", 1).string(), "de"});
  // Refused by the target code check before anything is written; 1326 checks nothing landed
  // outside.
  send(FileCmd{3, document("c.txt", 1).string(), "../../escape"});
  send(FileCmd{4, document("d.txt", 1).string(), "de"});
  send(FileCmd{5, document("e.txt", 1).string(), "de"});
  send(FileCmd{6, document("f.txt", 1).string(), "de"});
  // 3 set-up events; jobs 1 and 3 give 4 each, 4 and 5 give 5 each, 2 and 6 give 6 each: 33 in
  // all.
  ASSERT_TRUE(wait_for(3 + 4 * 4 + 3 + 5 + 6, "ready")) << joined();
  const std::string write_error =
      "writing " + (config_ / "output/job-2/b.de.txt").string();
  EXPECT_EQ(lines(),
            (kSetUp +
                std::vector<std::string>{
                    job_start(1), status("working", "good"),
                    failed(1, "reading " + (root_ / "docs/missing.txt").string()),
                    status("ready", "good"),
                    job_start(2), status("working", "good"), progress(2, 0, 1), progress(2, 1, 1),
                    failed(2, write_error), status("ready", "good"),
                    job_start(3), status("working", "good"),
                    failed(3, "invalid target language code: it contains a path separator or a NUL byte"),
                    status("ready", "good"),
                    job_start(4), status("working", "good"), progress(4, 0, 1), failed(4, "the sink broke"),
                    status("ready", "good"),
                    job_start(5), status("working", "good"), progress(5, 0, 1), failed(5, "unknown error"),
                    status("ready", "good")} +
                file_job(6, "f.de.txt", 1)));
  // Jobs 1 and 3 failed before their live entry was made. Jobs 2, 4 and 5 failed after it and stay
  // with state error.
  EXPECT_EQ(job_preview(*handle_->live, 1, 0, 1).error(), "no such job");
  EXPECT_EQ(job_preview(*handle_->live, 2, 0, 1)->state, "error");
  EXPECT_EQ(job_preview(*handle_->live, 3, 0, 1).error(), "no such job");
  EXPECT_EQ(job_preview(*handle_->live, 4, 0, 1)->state, "error");
  EXPECT_EQ(job_preview(*handle_->live, 5, 0, 1)->state, "error");
  EXPECT_FALSE(fs::exists(root_ / "escape.txt"));
  // Only job 6 succeeded, so it alone is recorded.
  EXPECT_EQ(runs_.size(), 1u);
}

// The engine library fails to load the model after a reload: the status
// carries the error with the model, the commands queued behind the reload are
// answered with it (reload and unload dropped), the thread ends, and the next
// job starts again from the set-up.
TEST_F(WorkerOnEngine, AFailedReloadAnswersEveryQueuedCommandAndEndsIdle) {
  reload_behind_first_job(1, "corrupt.gguf",
                          {FileCmd{2, document("b.txt", 1).string(), "de"}, QuickCmd{3, "Hello world.", "de"},
                           UnloadCmd{}, FileCmd{4, document("c.txt", 1).string(), "de"}});
  // 3 + 6 for job 1 + the 7 events of the failed reload = 16.
  ASSERT_TRUE(wait_for(16, "idle")) << joined();
  const std::string error = "could not load the translation model: failed to load model " +
                            (kModels / "corrupt.gguf").string();
  const std::vector<std::string> failed_reload = {
      status("loading"), status("loading", "good"), status("error", "good", error.c_str()),
      failed(2, error), quick(3, nullptr, error.c_str()), failed(4, error), status("idle")};
  EXPECT_EQ(lines(), (kSetUp + file_job(1, "a.de.txt", 1) + failed_reload));
  // Job 2 was answered by the failed set-up and never entered the live map.
  EXPECT_EQ(job_preview(*handle_->live, 2, 0, 1).error(), "no such job");

  use_model("successor.gguf");
  send(FileCmd{5, document("e.txt", 1).string(), "de"});
  // The failed thread ended, so job 5 starts a new set-up: 16 + 3 + 6 = 25.
  ASSERT_TRUE(wait_for(25, "ready")) << joined();
  EXPECT_EQ(lines(), (kSetUp + file_job(1, "a.de.txt", 1) + failed_reload + kSetUp +
                      file_job(5, "e.de.txt", 1)));
}

// A sink that throws loses only the event it threw on: the worker reports the
// rest, answers every command and serves the next one as if nothing happened.
TEST_F(WorkerOnEngine, ASinkThatThrowsLosesOnlyThatEvent) {
  // Each point throws on one event kind. The sink records before the hook runs, so the expected
  // lines are the same for every point.
  const ThrowPoint points[] = {{"job:start", nullptr},       {"engine:status", "loading"},
                               {"engine:status", "ready"},   {"engine:status", "working"},
                               {"job:result", nullptr},      {"quick:result", nullptr},
                               {"engine:status", "idle"}};
  const std::vector<std::string> quick_job = {status("working", "good"), quick(2, kAlphabet.c_str()),
                                              status("ready", "good")};
  const std::vector<std::string> next_quick = {status("working", "good"), quick(3, kAlphabet.c_str()),
                                               status("ready", "good")};
  for (const ThrowPoint& point : points) {
    SCOPED_TRACE(std::string(point.event) + " " + (point.state ? point.state : ""));
    // A fresh handle and sink per point, so every run starts from the first set-up.
    restart();
    sink_->set_hook(throwing_at(point));
    send(FileCmd{1, document("a.txt", 1).string(), "de"});
    send(QuickCmd{2, "Hello world.", "de"});
    send(UnloadCmd{});
    // 3 + 6 for job 1 + 3 for quick 2 + idle = 13.
    ASSERT_TRUE(wait_for(13, "idle")) << joined();
    send(QuickCmd{3, "Hello world.", "de"});
    // 13 + 3 for the new set-up + 3 for quick 3 = 19.
    ASSERT_TRUE(wait_for(19, "ready")) << joined();
    EXPECT_EQ(lines(), (kSetUp + file_job(1, "a.de.txt", 1) + quick_job +
                        std::vector<std::string>{status("idle")} + kSetUp + next_quick));
    // The shared status is stored before its event, so it is ready even when the ready event
    // threw.
    EXPECT_EQ(handle_->status->get(), (Status{"ready", std::nullopt, "good"}));
    EXPECT_TRUE(fs::exists(config_ / "output/job-1/a.de.txt"));
  }
}

// The same on a failed set-up, whose answers are all the worker's own.
TEST_F(WorkerOnEngine, ASinkThatThrowsOnAFailedSetUpLosesOnlyThatEvent) {
  const ThrowPoint points[] = {{"engine:status", "loading"}, {"engine:status", "error"},
                               {"job:result", nullptr},      {"quick:result", nullptr},
                               {"engine:status", "idle"}};
  for (const ThrowPoint& point : points) {
    SCOPED_TRACE(std::string(point.event) + " " + (point.state ? point.state : ""));
    restart();
    queue_behind_failing_set_up({QuickCmd{2, "Hello", "de"}}, throwing_at(point));
    ASSERT_TRUE(wait_for_idle()) << joined();
    use_model("successor.gguf");
    send(QuickCmd{3, "Hello world.", "de"});
    // The five events of the failed set-up, then 3 + 3 for the new set-up and quick 3 = 11.
    ASSERT_TRUE(wait_for(11, "ready")) << joined();
    EXPECT_EQ(lines(), (std::vector<std::string>{status("loading"), status("error", nullptr, "NO_MODEL"),
                                                 failed(1, "NO_MODEL"), quick(2, nullptr, "NO_MODEL"),
                                                 status("idle")} +
                        kSetUp +
                        std::vector<std::string>{status("working", "good"),
                                                 quick(3, kAlphabet.c_str()),
                                                 status("ready", "good")}));
  }
}

TEST(WorkerHandle, ReloadAndUnloadWithoutAThreadDoNothing) {
  auto sink = std::make_shared<RecordingSink>();
  Handle handle(Context{sink, nullptr});
  // With no thread, reload and unload succeed without starting one or emitting anything.
  EXPECT_TRUE(handle.send(ReloadCmd{}).ok());
  EXPECT_TRUE(handle.send(UnloadCmd{}).ok());
  EXPECT_TRUE(sink->events().empty());
  // No sender exists yet: no channel was made and no thread started.
  EXPECT_FALSE(handle.sender->sender.has_value());
  EXPECT_EQ(handle.status->get(), Status{});
}

}  // namespace
}  // namespace velloran_desktop::worker
