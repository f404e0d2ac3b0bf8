/*
 * Installs the CUDA runtime: each archive is downloaded into a resumable "<name>.part" file and
 * its table files are extracted from it. Then every file is verified, the notices file and the
 * marker are written and the partials are deleted. fetch gives fetch_partial three hooks: they
 * check the status and Content-Range, cap the bytes at the archive size and report progress as one
 * running count over all archives. Failures return the message text for "cuda:error".
 */
#include "desktop/main/cuda_download.h"

#include <filesystem>
#include <system_error>

#include "desktop/main/cuda_extract.h"
#include "desktop/main/partial_download.h"
#include "platform/platform.h"
#include "platform/replace_file.h"

namespace velloran_desktop::cuda {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

constexpr auto kProgressInterval = std::chrono::milliseconds(150);
constexpr std::string_view kDownloading = "Downloading";
constexpr std::string_view kInstalling = "Checking and installing";
constexpr std::string_view kUnexpectedRange = "The download server returned an unexpected range. Please retry.";
constexpr std::string_view kTooLarge = "The runtime download is larger than expected.";
constexpr std::string_view kIncomplete = "The runtime download was incomplete. Please retry to resume.";

// Missing and empty files both give 0; `exists` tells them apart, so a 0-size archive whose
// partial is missing still gets fetched.
std::uint64_t size_or_zero(const fs::path& path, bool& exists) {
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  exists = !ec;
  return ec ? 0 : size;
}

class Progress {
 public:
  Progress(EventSink& events, std::uint64_t total) : events_(events), total_(total) {}

  void emit(std::string_view phase, std::uint64_t received) {
    events_.emit("cuda:progress", ordered_json{{"phase", phase}, {"received", received}, {"total", total_}});
  }

 private:
  EventSink& events_;
  const std::uint64_t total_;
};

// Fetches the rest of one archive into its partial file, from `have` bytes.
platform::Result<void, std::string> fetch(const CudaArchive& archive, const fs::path& partial, std::uint64_t have,
                                          std::uint64_t done, const CancelFlag& cancel, Progress& progress,
                                          const CudaDownloadOptions& options) {
  if (auto stop = check_cancel(cancel); !stop) return stop;
  PartialRequest request;
  request.url = options.base + "/" + std::string(archive.name);
  request.partial = partial;
  request.offset = have;
  request.cancel = &cancel;
  request.idle_timeout = options.idle_timeout;
  request.ca_file = options.ca_file;
  request.progress_interval = kProgressInterval;
  // The exact Content-Range a 206 must carry: resuming at 100 of a 1000-byte archive expects
  // "bytes 100-999/1000".
  const std::string range = "bytes " + std::to_string(have) + "-" + std::to_string(archive.size - 1) + "/" +
                            std::to_string(archive.size);
  const PartialHooks hooks{
      [&](const StreamResponse& response) -> std::optional<std::string> {
        // Any status outside 2xx stops the transfer and reports the status and URL.
        if (response.status < 200 || response.status > 299) {
          return "HTTP status " + std::to_string(response.status) + " for " + request.url;
        }
        // A partial answer must start at `have` and end at the archive's last byte; a 200 answer
        // is let through.
        if (response.status == 206 && response.content_range != range) return std::string(kUnexpectedRange);
        return std::nullopt;
      },
      [&](std::string_view piece, std::uint64_t at) -> std::optional<std::string> {
        // Rejects any piece that would run past the declared size: a 20-byte piece at offset 990
        // of a 1000-byte archive fails.
        if (at + piece.size() > archive.size) return std::string(kTooLarge);
        return std::nullopt;
      },
      [&](std::uint64_t received) { progress.emit(kDownloading, done + received); },
  };

  const PartialResult result = fetch_partial(request, hooks);
  // A short stream falls through to the size check below, which fails it with the resume hint; the
  // partial file stays for the next attempt.
  switch (result.end) {
    case StreamEnd::Cancelled: return platform::fail(std::string(kCancelled));
    case StreamEnd::Stopped:
    case StreamEnd::Failed: return platform::fail(result.error);
    // Reports the idle limit in whole seconds: the default 30000 ms reads "30 seconds".
    case StreamEnd::Idle:
      return platform::fail("no data arrived for " +
                            std::to_string(std::chrono::duration_cast<std::chrono::seconds>(options.idle_timeout).count()) +
                            " seconds");
    case StreamEnd::Short:
    case StreamEnd::Complete: break;
  }
  if (result.received != archive.size) return platform::fail(std::string(kIncomplete));
  return check_cancel(cancel);
}

// Re-reads each table file from the folder, comparing size and SHA-256, and stops at the first
// missing or mismatching file.
platform::Result<void, std::string> verify(const fs::path& folder, const CancelFlag& cancel,
                                           std::span<const CudaFile> files) {
  for (const CudaFile& row : files) {
    const fs::path path = folder / row.name;
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    if (ec) return platform::fail(ec.message());
    auto digest = digest_file(path, cancel);
    if (!digest) return platform::fail(digest.error());
    if (size != row.size || *digest != row.sha256) {
      return platform::fail("The downloaded " + std::string(row.name) +
                            " failed verification. Download the CUDA files again.");
    }
  }
  return {};
}

// Writes the whole text to `path` through "<path>.tmp" and a rename.
platform::Result<void, std::string> write_replacing(const fs::path& path, std::string_view text) {
  if (auto written = platform::write_through(fs::path(path.string() + ".tmp"), path, text); !written) {
    return platform::fail(written.error().message());
  }
  return {};
}

}  // namespace

CudaDownloadOptions CudaDownloadOptions::from_environment() {
  CudaDownloadOptions options;
  // Trailing slashes are stripped next so each URL joins base and name with one slash: "x/"
  // becomes "x".
  options.base = platform::env("TRANSLATE_CUDA_RELEASE_BASE").value_or(std::string(kReleaseBase));
  while (options.base.ends_with('/')) options.base.pop_back();
  options.ca_file = platform::env("TRANSLATE_CA_FILE");
  return options;
}

platform::Result<void, std::string> download(const CancelFlag& cancel, EventSink& events,
                                             const CudaDownloadOptions& options) {
  auto folder = runtime_dir();
  if (!folder) return platform::fail(folder.error());
  // An installation already in place returns at once without any progress event, so the task
  // reports cuda:done straight away.
  if (check_installed(*folder, options.files)) return {};
  std::error_code ec;
  fs::create_directories(*folder, ec);
  if (ec) return platform::fail(ec.message());

  std::uint64_t total = 0;
  for (const CudaArchive& archive : options.archives) total += archive.size;
  Progress progress(events, total);

  std::uint64_t done = 0;
  for (const CudaArchive& archive : options.archives) {
    const fs::path partial = *folder / (std::string(archive.name) + ".part");
    bool exists = false;
    std::uint64_t have = size_or_zero(partial, exists);
    // A partial longer than its archive cannot be resumed, so it is deleted and the fetch restarts
    // from 0.
    if (have > archive.size) {
      fs::remove(partial, ec);
      if (ec) return platform::fail(ec.message());
      have = 0;
    }
    // A complete partial skips the network: after an extraction was cancelled, the next run goes
    // straight to extracting it.
    if (have != archive.size || !exists) {
      if (auto fetched = fetch(archive, partial, have, done, cancel, progress, options); !fetched) return fetched;
    }
    progress.emit(kInstalling, done + archive.size);
    if (auto extracted = extract(partial, *folder, cancel, options.files); !extracted) {
      // A failed extraction deletes the partial so the archive is fetched afresh, except after a
      // cancel, when it is kept for reuse.
      if (!cancel.load()) fs::remove(partial, ec);
      return extracted;
    }
    done += archive.size;
  }

  // Verification waits until every archive is extracted, since extract searches each archive for
  // all table files.
  if (auto verified = verify(*folder, cancel, options.files); !verified) return verified;
  if (auto stop = check_cancel(cancel); !stop) return stop;
  if (auto notices = write_replacing(*folder / kNoticesName, notices_text()); !notices) return notices;
  if (auto marker = write_replacing(*folder / kMarkerName, kVersionTag); !marker) return marker;
  // Partials are deleted only after success; removal errors are ignored.
  for (const CudaArchive& archive : options.archives) fs::remove(*folder / (std::string(archive.name) + ".part"), ec);
  return {};
}

void run_download_task(std::shared_ptr<CancelFlag> cancel, EventSink& events, const std::function<void()>& release_slot,
                       const CudaDownloadOptions& options) {
  auto outcome = download(*cancel, events, options);
  // The slot is freed before the final event, so by the time the page sees cuda:done or cuda:error
  // a new download can be started.
  release_slot();
  if (outcome) {
    events.emit("cuda:done", nullptr);
  } else {
    events.emit("cuda:error", ordered_json{{"message", outcome.error()}});
  }
}

}  // namespace velloran_desktop::cuda
