#include "desktop/main/model_download.h"

#include <system_error>

#include "desktop/main/download_file.h"
#include "desktop/main/http_stream.h"
#include "desktop/models/files.h"
#include "platform/platform.h"

namespace velloran_desktop::models {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using nlohmann::ordered_json;

constexpr std::uint64_t kMiB = 1024 * 1024;
constexpr auto kProgressInterval = std::chrono::milliseconds(200);
constexpr std::string_view kGgufMagic = "GGUF";

std::string failed(const std::string& what) { return "download failed: " + what; }

// One download's bookkeeping between the HTTP callbacks.
class Download {
 public:
  Download(const ModelSpec& spec, EventSink& events, fs::path partial, std::uint64_t offset)
      : spec_(spec), events_(events), partial_(std::move(partial)), offset_(offset),
        total_(spec.sizeMb * kMiB) {}

  bool on_response(const StreamResponse& response) {
    if (response.status < 200 || response.status > 299) {
      error_ = failed("the server answered with HTTP status " + std::to_string(response.status));
      // A range the server cannot serve would fail the same way every time.
      discard_partial_ = response.status == 416;
      return false;
    }
    const bool resumed = response.status == 206;
    if (resumed) {
      auto range = response.content_range ? parse_content_range(*response.content_range) : std::nullopt;
      if (!range || range->first != offset_) {
        error_ = failed("the server resumed from the wrong place (Content-Range \"" +
                        response.content_range.value_or("") + "\", asked from byte " + std::to_string(offset_) +
                        ")");
        discard_partial_ = true;
        return false;
      }
      expected_ = range->total ? *range->total : range->last + 1;
    } else {
      // A whole body: anything already there is replaced.
      if (response.content_length) expected_ = *response.content_length;
      check_magic_ = true;
    }
    if (auto opened = file_.open(partial_, resumed); !opened) {
      error_ = opened.error();
      return false;
    }
    received_ = resumed ? offset_ : 0;
    last_progress_ = Clock::now();
    return true;
  }

  bool on_piece(std::string_view piece) {
    if (check_magic_ && head_.size() < kGgufMagic.size()) {
      head_.append(piece.substr(0, kGgufMagic.size() - head_.size()));
      if (!kGgufMagic.starts_with(head_)) {
        error_ = not_a_model();
        discard_partial_ = true;
        return false;
      }
    }
    if (auto written = file_.write(piece); !written) {
      error_ = written.error();
      return false;
    }
    received_ += piece.size();
    if (Clock::now() - last_progress_ >= kProgressInterval) {
      emit_progress(received_);
      last_progress_ = Clock::now();
    }
    return true;
  }

  // After the body: everything announced arrived and the file is a model.
  platform::Result<void, std::string> finish(const StreamResult& result, std::chrono::milliseconds idle) {
    file_.close();
    auto outcome = check(result, idle);
    if (!outcome && discard_partial_) {
      std::error_code ignored;
      fs::remove(partial_, ignored);
    }
    return outcome;
  }

  void emit_progress(std::uint64_t received) {
    events_.emit("model:progress", ordered_json{{"id", spec_.id}, {"received", received}, {"total", total_}});
  }

  std::uint64_t total() const { return total_; }

 private:
  static std::string not_a_model() { return failed("the server did not send a model file"); }

  platform::Result<void, std::string> check(const StreamResult& result, std::chrono::milliseconds idle) {
    switch (result.end) {
      case StreamEnd::Cancelled:
        return platform::fail(std::string("download cancelled"));
      case StreamEnd::Stopped:
        return platform::fail(error_);
      case StreamEnd::Idle:
        return platform::fail("download interrupted: no data arrived for " +
                              std::to_string(std::chrono::duration_cast<std::chrono::seconds>(idle).count()) +
                              " seconds");
      case StreamEnd::Failed:
        return platform::fail(opened_response() ? "download interrupted: " + result.error : failed(result.error));
      case StreamEnd::Short:
      case StreamEnd::Complete:
        break;
    }
    // Resuming a file that is no model would only repeat the fault.
    if (read_head(partial_, kGgufMagic.size()) != kGgufMagic) {
      discard_partial_ = true;
      return platform::fail(not_a_model());
    }
    if (expected_ && received_ != *expected_) {
      return platform::fail(failed("the server sent " + std::to_string(received_) + " of " +
                                   std::to_string(*expected_) + " bytes"));
    }
    if (result.end == StreamEnd::Short) return platform::fail(failed(result.error));
    return {};
  }

  bool opened_response() const { return last_progress_ != Clock::time_point{}; }

  const ModelSpec& spec_;
  EventSink& events_;
  const fs::path partial_;
  const std::uint64_t offset_;
  const std::uint64_t total_;
  DownloadFile file_;
  std::uint64_t received_ = 0;
  std::optional<std::uint64_t> expected_;  // the file's whole size as announced
  bool check_magic_ = false;
  std::string head_;
  bool discard_partial_ = false;
  std::string error_;
  Clock::time_point last_progress_{};
};

std::uint64_t existing_size(const fs::path& path) {
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  return ec ? 0 : size;
}

bool names_anything(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

}  // namespace

DownloadOptions DownloadOptions::from_environment() {
  DownloadOptions options;
  options.base = platform::env("TRANSLATE_MODELS_BASE").value_or(std::string(kModelsBase));
  while (options.base.ends_with('/')) options.base.pop_back();
  options.ca_file = platform::env("TRANSLATE_CA_FILE");
  return options;
}

platform::Result<void, std::string> download(const ModelSpec& spec, const std::atomic<bool>& cancel,
                                             EventSink& events, const DownloadOptions& options) {
  auto dir = models_dir();
  if (!dir) return platform::fail(dir.error());
  const fs::path destination = *dir / spec.file;
  if (names_anything(destination)) return {};
  std::error_code ec;
  fs::create_directories(*dir, ec);
  if (ec) return platform::fail(ec.message());

  const fs::path partial = partial_path(destination);
  const std::uint64_t offset = existing_size(partial);
  Download state(spec, events, partial, offset);

  StreamRequest request;
  request.url = options.base + "/" + std::string(spec.file);
  request.resume_from = offset;
  request.cancel = &cancel;
  request.idle_timeout = options.idle_timeout;
  request.ca_file = options.ca_file;
  const StreamResult result = http_stream(
      request, [&](const StreamResponse& r) { return state.on_response(r); },
      [&](std::string_view piece) { return state.on_piece(piece); });
  if (auto finished = state.finish(result, options.idle_timeout); !finished) return finished;

  if (::rename(partial.c_str(), destination.c_str()) != 0) return platform::fail(os_error_text(errno));
  state.emit_progress(state.total());
  if (auto again = models_dir()) fs::remove(*again / kLegacyModelFile, ec);
  return {};
}

void run_download_task(const ModelSpec& spec, std::shared_ptr<std::atomic<bool>> cancel, EventSink& events,
                       const std::function<void()>& release_slot, const DownloadOptions& options) {
  auto outcome = download(spec, *cancel, events, options);
  release_slot();
  if (outcome) {
    events.emit("model:done", ordered_json{{"id", spec.id}});
  } else {
    events.emit("model:error", ordered_json{{"id", spec.id}, {"message", outcome.error()}});
  }
}

}  // namespace velloran_desktop::models
