// The CUDA runtime download task: fetches the two release archives with
// resume, extracts and verifies the four runtime files, writes the notices
// file and the marker, and reports "cuda:progress", "cuda:done" and
// "cuda:error". The provider probe never offers CUDA on Linux, so the
// program never starts this task here; it serves platforms that do.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "desktop/cuda/runtime.h"
#include "desktop/events/event_sink.h"
#include "platform/result.h"

namespace velloran_desktop::cuda {

struct CudaArchive {
  std::string_view name;
  std::uint64_t size;
};

// The engine project's release b9859 and its CUDA 12.4 archives. Their sizes
// are published with the release only and are not known on this build
// machine; they stay 0 until a platform that offers CUDA fills them in.
inline constexpr std::string_view kReleaseBase = "https://github.com/ggml-org/llama.cpp/releases/download/b9859";
inline constexpr std::array<CudaArchive, 2> kArchives = {{
    {"llama-b9859-bin-win-cuda-12.4-x64.zip", 0},
    {"cudart-llama-bin-win-cuda-12.4-x64.zip", 0},
}};

inline constexpr std::string_view kNoticesName = "THIRD-PARTY-NOTICES.txt";

// The notices file's fixed text: the title, the engine's MIT licence and the
// CUDA runtime's redistribution terms.
std::string_view notices_text();

struct CudaDownloadOptions {
  std::string base;  // the release base, without a trailing slash
  std::span<const CudaArchive> archives = kArchives;
  std::span<const CudaFile> files = kRuntimeFiles;
  std::chrono::milliseconds idle_timeout = std::chrono::seconds(30);
  std::optional<std::string> ca_file;

  // The built-in base, or TRANSLATE_CUDA_RELEASE_BASE for tests;
  // TRANSLATE_CA_FILE.
  static CudaDownloadOptions from_environment();
};

// The whole installation; the result is the text for "cuda:error".
platform::Result<void, std::string> download(const CancelFlag& cancel, EventSink& events,
                                             const CudaDownloadOptions& options = CudaDownloadOptions::from_environment());

// The task, run on the calling (background) thread: download(), then
// `release_slot`, then "cuda:done" or "cuda:error".
void run_download_task(std::shared_ptr<CancelFlag> cancel, EventSink& events, const std::function<void()>& release_slot,
                       const CudaDownloadOptions& options = CudaDownloadOptions::from_environment());

}  // namespace velloran_desktop::cuda
