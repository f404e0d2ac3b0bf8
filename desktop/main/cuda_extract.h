// Extraction of the runtime files from one downloaded CUDA archive.
#pragma once

#include <filesystem>
#include <span>
#include <string>

#include "desktop/cuda/runtime.h"
#include "platform/result.h"

namespace velloran_desktop::cuda {

// Extracts the table's files from the archive into the folder, each through a
// temporary name, checking its declared and expanded size and its digest.
// Entries are matched by the last component of their names; others are
// skipped.
platform::Result<void, std::string> extract(const std::filesystem::path& archive, const std::filesystem::path& folder,
                                            const CancelFlag& cancel, std::span<const CudaFile> files = kRuntimeFiles);

}  // namespace velloran_desktop::cuda
