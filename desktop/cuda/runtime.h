// The optional CUDA runtime: where its files live, the table of the four
// files, the marker that says they are complete, and their checks.
//
// The table names the files of the engine project's Windows CUDA release. On
// Linux the engine would load libggml-cuda.so instead, so this runtime serves
// no CUDA load here, and the provider probe never offers CUDA on this
// platform; the checks still run for the provider information.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace velloran_desktop::cuda {

// Names the runtime folder and is the marker file's whole content.
inline constexpr std::string_view kVersionTag = "b9859-cuda12.4-v1";
inline constexpr std::string_view kMarkerName = "complete";
inline constexpr std::string_view kCancelled = "Download cancelled.";

struct CudaFile {
  std::string_view name;
  std::uint64_t size;
  std::string_view sha256;  // 64 lower-case hexadecimal digits
};

// The four runtime files in check order, with the sizes and digests of the
// files in the release b9859 CUDA 12.4 archives. Those figures are published
// only with the archives, which this build machine cannot reach; they stay
// unset (0 and empty) until a platform that offers CUDA devices fills them in.
inline constexpr std::array<CudaFile, 4> kRuntimeFiles = {{
    {"ggml-cuda.dll", 0, ""},
    {"cudart64_12.dll", 0, ""},
    {"cublasLt64_12.dll", 0, ""},
    {"cublas64_12.dll", 0, ""},
}};

using CancelFlag = std::atomic<bool>;

// TRANSLATE_RUNTIME_DIR (any value) or <config>/runtimes, joined with the
// version tag.
platform::Result<std::filesystem::path, std::string> runtime_dir();

// The marker holds exactly the version tag and every file exists (links
// followed) with its size; the first failure names itself. No digests.
platform::Result<void, std::string> check_installed(const std::filesystem::path& folder,
                                                    std::span<const CudaFile> files = kRuntimeFiles);

// check_installed() of runtime_dir() as a yes or no.
bool installed();

// The file's SHA-256 as 64 lower-case hexadecimal digits, read 256 KiB at a
// time; the cancel flag is looked at before every read.
platform::Result<std::string, std::string> digest_file(const std::filesystem::path& file,
                                                       const CancelFlag& cancel);

// "Download cancelled." when the flag is set.
platform::Result<void, std::string> check_cancel(const CancelFlag& cancel);

}  // namespace velloran_desktop::cuda
