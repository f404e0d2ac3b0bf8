/*
 * Locates an engine library in a folder and opens it with the dynamic loader, turning loader
 * failures into error results that carry the loader's own message.
 */
#include "engine/library.h"

#include <dlfcn.h>
#include <stdlib.h>

#include <system_error>

#include "platform/platform.h"

namespace velloran_llm {

std::optional<std::filesystem::path> find_lib(const std::filesystem::path& folder,
                                              std::string_view name) {
  for (const auto& file : {platform::library_file(name), platform::versioned_library_file(name)}) {
    // The error_code overload makes an unreadable path count as absent instead of throwing.
    std::error_code ec;
    auto path = folder / file;
    if (std::filesystem::exists(std::filesystem::status(path, ec))) return path;  // follows links
  }
  return std::nullopt;
}

std::string loader_error() {
  // dlerror returns null when nothing has failed since the last call.
  const char* text = dlerror();
  return text ? text : "unknown error";
}

Result<void*> load_library(const std::filesystem::path& file) {
  // Metal's residency sets misbehave in a process that opens the engine more
  // than once; harmless elsewhere.
  setenv("GGML_METAL_NO_RESIDENCY", "1", 1);
  void* handle = dlopen(file.c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (handle == nullptr) {
    return fail("failed to load " + platform::path_to_text(file) + ": " + loader_error());
  }
  return handle;
}

}  // namespace velloran_llm
