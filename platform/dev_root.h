// A program built inside a checkout of this repository also finds engines and
// models in the checkout's development folder. Both programs share these rules.
#pragma once

#include <filesystem>
#include <optional>

namespace platform {

// A development build runs from a CMake build folder of this repository: the
// first of `start` and the folders above it that holds a regular file
// "CMakeCache.txt" and a folder "engine" (links followed). Its parent, the
// checkout, is the development root; nothing when no folder matches or the
// matching folder has no parent. The search stops at the first match.
std::optional<std::filesystem::path> dev_root(const std::filesystem::path& start);

// The development root of the running program, searched from the folder of
// its executable; nothing when the executable cannot be found.
std::optional<std::filesystem::path> dev_root();

// Where a developer puts engines ("vulkan", "cpu") and model files:
// <root>/dev/spike/llm.
std::filesystem::path dev_folder(const std::filesystem::path& root);

}  // namespace platform
