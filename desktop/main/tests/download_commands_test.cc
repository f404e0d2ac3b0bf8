// download_model and cancel_download against a real loopback server: the
// slot, the cancel, and the resume of the partial file with a range request.
#include <atomic>
#include <chrono>
#include <thread>

#include "desktop/main/tests/app_harness.h"
#include "desktop/main/tests/loopback_server.h"

namespace velloran_desktop::testing {
namespace {

using namespace std::chrono_literals;
using shell::Json;

// At 4096 bytes per 20 ms, the 256 KiB body takes about 64 writes, roughly 1.3 seconds. That
// leaves time to cancel partway through.
constexpr std::size_t kSize = 256 * 1024;
constexpr std::size_t kChunk = 4096;

class DownloadCommandsTest : public AppHarness {
 protected:
  // The harness's set-up runs first, setting HOME and the configuration folder. The models base is
  // set after the server starts, because it carries the port.
  void SetUp() override {
    AppHarness::SetUp();
    body_ = "GGUF";
    while (body_.size() < kSize) body_ += static_cast<char>('a' + body_.size() % 26);
    // Served in small chunks, slowly until `fast_`; ranges honoured.
    server_.routes().Get("/models/Hy-MT2-1.8B-Q4_K_M.gguf", [this](const httplib::Request&, httplib::Response& response) {
      response.set_content_provider(kSize, "application/octet-stream",
                                    [this](size_t offset, size_t length, httplib::DataSink& sink) {
                                      // `fast_` is atomic because the server thread reads it while
                                      // the test sets it.
                                      if (!fast_) std::this_thread::sleep_for(20ms);
                                      sink.write(body_.data() + offset, std::min(length, kChunk));
                                      return true;
                                    });
    });
    server_.start();
    ::setenv("TRANSLATE_MODELS_BASE", (server_.base() + "/models").c_str(), 1);
  }

  // A slot whose cancel pointer is null holds no download. It is read under the slot's mutex,
  // because the download's thread clears it.
  bool slot_empty() {
    std::lock_guard lock(state().model_download.mutex);
    return state().model_download.cancel == nullptr;
  }
  // True once an event of that name is recorded within 5 seconds.
  bool wait_for(const char* event) {
    return sink_->wait_until([event](const std::vector<RecordedEvent>& events) {
      for (const auto& e : events) {
        if (e.name == event) return true;
      }
      return false;
    }, 5s);
  }
  // Returns the payload of the first recorded event with that name as JSON text, or "" when there
  // is none.
  std::string last(const char* event) {
    for (const auto& e : sink_->events()) {
      if (e.name == event) return e.payload.dump();
    }
    return "";
  }

  std::string body_;
  std::atomic<bool> fast_{false};
  LoopbackServer server_;
};

// "Good" and "good" name the same model, so the second call is refused while the first holds the
// slot. After the cancel, the partial must hold some bytes but not all of them.
TEST_F(DownloadCommandsTest, CancelledThenResumed) {
  EXPECT_EQ(reply("download_model", {{"id", "Good"}}), "null");  // another case: the Good model
  EXPECT_EQ(reply("download_model", {{"id", "good"}}), "error: a download is already in progress");
  ASSERT_TRUE(wait_for("model:progress")) << [this] { std::string all; for (auto& e : sink_->events()) all += e.name + e.payload.dump() + "\n"; return all; }();
  EXPECT_EQ(reply("cancel_download"), "null");
  ASSERT_TRUE(wait_for("model:error"));
  EXPECT_EQ(last("model:error"), R"({"id":"good","message":"download cancelled"})");
  EXPECT_TRUE(slot_empty());
  fs::path partial = models_dir() / "Hy-MT2-1.8B-Q4_K_M.gguf.part";
  ASSERT_TRUE(fs::exists(partial));
  std::size_t kept = fs::file_size(partial);
  EXPECT_GT(kept, 0u);
  EXPECT_LT(kept, kSize);

  // The resumed download runs without delays, so it ends well within the 5-second wait.
  fast_ = true;
  EXPECT_EQ(reply("download_model", Json::object()), "null");  // no id: the Good model
  ASSERT_TRUE(wait_for("model:done"));
  EXPECT_EQ(last("model:done"), R"({"id":"good"})");
  EXPECT_TRUE(slot_empty());
  EXPECT_EQ(read_file(models_dir() / "Hy-MT2-1.8B-Q4_K_M.gguf"), body_);
  EXPECT_FALSE(fs::exists(partial));
  std::vector<std::string> ranges = server_.ranges();
  ASSERT_EQ(ranges.size(), 2u);
  // The second request starts exactly where the partial ended, so no byte is fetched twice.
  EXPECT_EQ(ranges[1], "bytes=" + std::to_string(kept) + "-");
  EXPECT_EQ(Json::parse(reply("model_info"))["models"][0]["installed"], true);
}

}  // namespace
}  // namespace velloran_desktop::testing
