/*
 * Finds the source tree root when the program runs from a build folder. Starting at a folder, it
 * walks up toward the file-system root until a folder holds both a CMakeCache.txt file and an
 * engine directory, and returns that folder's parent.
 */
#include "platform/dev_root.h"

#include <system_error>

#include "platform/platform.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

bool names_regular_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

bool names_directory(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

}  // namespace

std::optional<fs::path> dev_root(const fs::path& start) {
  for (fs::path folder = start; !folder.empty(); folder = folder.parent_path()) {
    // Example: a match at /src/proj/build returns /src/proj.
    if (names_regular_file(folder / "CMakeCache.txt") && names_directory(folder / "engine")) {
      const fs::path parent = folder.parent_path();
      // A match with no parent, such as the relative path "build" or the file-system root itself,
      // gives nothing.
      if (parent.empty() || parent == folder) return std::nullopt;
      return parent;
    }
    if (folder == folder.parent_path()) break;  // the file-system root
  }
  return std::nullopt;
}

std::optional<fs::path> dev_root() {
  auto program = executable_path();
  if (!program) return std::nullopt;
  const fs::path folder = program->parent_path();
  if (folder.empty()) return std::nullopt;
  return dev_root(folder);
}

fs::path dev_folder(const fs::path& root) { return root / "dev" / "spike" / "llm"; }

}  // namespace platform
