// Finding and opening the engine's shared library files.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "engine/error.h"

namespace velloran_llm {

// The file of the named library in the folder: "lib"+name+".so", else
// "lib"+name+".so.0", else nothing.
std::optional<std::filesystem::path> find_lib(const std::filesystem::path& folder,
                                              std::string_view name);

// Opens one shared library with lazy binding and local visibility.
Result<void*> load_library(const std::filesystem::path& file);

// The dynamic loader's description of its last failure.
std::string loader_error();

}  // namespace velloran_llm
