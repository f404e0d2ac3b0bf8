// Where model files live, and removing one with its partial download.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace velloran_desktop::models {

inline constexpr std::string_view kNoConfigFolder = "cannot resolve the app config directory";

// The app configuration folder joined with "models" (not created here).
platform::Result<std::filesystem::path, std::string> models_dir();

// The model file's partial download: its extension replaced by "gguf.part".
std::filesystem::path partial_path(const std::filesystem::path& model_file);

// The development root of the running program (shared with velloran-mcp).
std::optional<std::filesystem::path> dev_root();

// <development root>/dev/spike/llm, when there is a development root.
std::optional<std::filesystem::path> dev_model_folder();

// The existing file of that name (links followed) in the models folder, else
// in the development model folder, else nothing.
std::optional<std::filesystem::path> installed_path(std::string_view file);

// Deletes the partial download (errors ignored) and then the model file,
// trying up to 25 times 200 ms apart while it stays locked. A missing model
// file is success.
platform::Result<void, std::string> remove(std::string_view file);

}  // namespace velloran_desktop::models
