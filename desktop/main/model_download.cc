#include "desktop/main/model_download.h"

#include <system_error>

#include "desktop/main/download_file.h"
#include "desktop/main/partial_download.h"
#include "desktop/models/files.h"
#include "platform/platform.h"
#include "platform/replace_file.h"

namespace velloran_desktop::models {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

constexpr std::uint64_t kMiB = 1024 * 1024;
constexpr auto kProgressInterval = std::chrono::milliseconds(200);
constexpr std::string_view kGgufMagic = "GGUF";

std::string failed(const std::string& what) { return "download failed: " + what; }

// One download's checks on what the server sends.
class Download {
 public:
  Download(const ModelSpec& spec, EventSink& events, fs::path partial, std::uint64_t offset)
      : spec_(spec), events_(events), partial_(std::move(partial)), offset_(offset),
        total_(spec.sizeMb * kMiB) {}

  std::optional<std::string> check_answer(const StreamResponse& response) {
    if (response.status == 416 && partial_is_whole(response)) {
      // Nothing is left to fetch: the transfer stops here and finish()
      // installs the partial file.
      whole_partial_ = true;
      return std::string("the partial file holds the whole model");
    }
    if (response.status < 200 || response.status > 299) {
      // A range the server cannot serve would fail the same way every time.
      discard_partial_ = response.status == 416;
      return failed("the server answered with HTTP status " + std::to_string(response.status));
    }
    if (response.status == 206) {
      auto range = response.content_range ? parse_content_range(*response.content_range) : std::nullopt;
      if (!range || range->first != offset_) {
        discard_partial_ = true;
        return failed("the server resumed from the wrong place (Content-Range \"" +
                      response.content_range.value_or("") + "\", asked from byte " + std::to_string(offset_) + ")");
      }
      expected_ = range->total ? *range->total : range->last + 1;
    } else if (response.content_length) {
      expected_ = *response.content_length;  // a whole body replaces anything there
    }
    return std::nullopt;
  }

  // The file must begin with the GGUF magic.
  std::optional<std::string> check_piece(std::string_view piece, std::uint64_t at) {
    for (std::uint64_t i = at; i < kGgufMagic.size() && i - at < piece.size(); ++i) {
      if (piece[i - at] != kGgufMagic[i]) {
        discard_partial_ = true;
        return not_a_model();
      }
    }
    return std::nullopt;
  }

  // After the body: everything announced arrived and the file is a model.
  platform::Result<void, std::string> finish(const PartialResult& result, std::chrono::milliseconds idle) {
    auto outcome = whole_partial_ ? check_whole_partial() : check(result, idle);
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

  // A 416 to the request for the rest of a partial file that is already
  // whole, as a download that ended between its body and its rename leaves
  // it: the answer gives the partial's size as the file's, or gives no size
  // and the partial has the catalogue's.
  bool partial_is_whole(const StreamResponse& response) const {
    if (offset_ == 0) return false;
    const std::optional<std::uint64_t> whole =
        response.content_range ? parse_unsatisfied_range(*response.content_range) : total_;
    return whole == offset_;
  }

  // Resuming a file that is no model would only repeat the fault.
  platform::Result<void, std::string> check_magic() {
    if (read_head(partial_, kGgufMagic.size()) == kGgufMagic) return {};
    discard_partial_ = true;
    return platform::fail(not_a_model());
  }

  // A partial file that is already whole: a model, flushed to disk as a
  // finished body is.
  platform::Result<void, std::string> check_whole_partial() {
    if (auto model = check_magic(); !model) return model;
    DownloadFile file;
    if (auto opened = file.open(partial_, true); !opened) return opened;
    return file.sync();
  }

  platform::Result<void, std::string> check(const PartialResult& result, std::chrono::milliseconds idle) {
    const std::string seconds = std::to_string(std::chrono::duration_cast<std::chrono::seconds>(idle).count());
    switch (result.end) {
      case StreamEnd::Cancelled:
        return platform::fail(std::string("download cancelled"));
      case StreamEnd::Stopped:
        return platform::fail(result.error);
      case StreamEnd::Idle:
        if (!result.answered) return platform::fail(failed("no answer arrived for " + seconds + " seconds"));
        return platform::fail("download interrupted: no data arrived for " + seconds + " seconds");
      case StreamEnd::Failed:
        return platform::fail(result.answered ? "download interrupted: " + result.error : failed(result.error));
      case StreamEnd::Short:
      case StreamEnd::Complete:
        break;
    }
    // A short body is kept for the next attempt to resume, whatever its
    // first bytes so far.
    if (expected_ && result.received != *expected_) {
      return platform::fail(failed("the server sent " + std::to_string(result.received) + " of " +
                                   std::to_string(*expected_) + " bytes"));
    }
    if (result.end == StreamEnd::Short) return platform::fail(failed(result.error));
    return check_magic();
  }

  const ModelSpec& spec_;
  EventSink& events_;
  const fs::path partial_;
  const std::uint64_t offset_;
  const std::uint64_t total_;
  std::optional<std::uint64_t> expected_;  // the file's whole size as announced
  bool whole_partial_ = false;             // the server had nothing left to send
  bool discard_partial_ = false;
};

std::uint64_t existing_size(const fs::path& path) {
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  return ec ? 0 : size;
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
  if (platform::names_anything(destination)) return {};
  std::error_code ec;
  fs::create_directories(*dir, ec);
  if (ec) return platform::fail(ec.message());

  const fs::path partial = partial_path(destination);
  const std::uint64_t offset = existing_size(partial);
  Download state(spec, events, partial, offset);

  PartialRequest request;
  request.url = options.base + "/" + std::string(spec.file);
  request.partial = partial;
  request.offset = offset;
  request.cancel = &cancel;
  request.idle_timeout = options.idle_timeout;
  request.ca_file = options.ca_file;
  request.progress_interval = kProgressInterval;
  const PartialHooks hooks{
      [&](const StreamResponse& response) { return state.check_answer(response); },
      [&](std::string_view piece, std::uint64_t at) { return state.check_piece(piece, at); },
      [&](std::uint64_t received) { state.emit_progress(received); },
  };
  if (auto finished = state.finish(fetch_partial(request, hooks), options.idle_timeout); !finished) return finished;

  // The content is on disk since the body ended; the new name is made to last too.
  if (auto renamed = platform::rename_durably(partial, destination); !renamed) {
    return platform::fail(renamed.error().message());
  }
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
