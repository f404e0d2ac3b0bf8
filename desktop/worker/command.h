// The commands the rest of the desktop program sends to the translation
// worker, served one at a time in the order their sends took the sender lock.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace velloran_desktop::worker {

// Translate one document into the folder output/job-<id>.
struct FileCmd {
  std::uint64_t id;
  std::string path;
  std::string to;  // target language code
};

// Translate a short text; the answer comes as "quick:result".
struct QuickCmd {
  std::uint64_t id;
  std::string text;
  std::string to;
};

// Load engine, model and session again from the current settings.
struct ReloadCmd {};

// Release engine, model and session and end the worker thread.
struct UnloadCmd {};

// Variants in tag order: File 0, Quick 1, Reload 2, Unload 3.
using Cmd = std::variant<FileCmd, QuickCmd, ReloadCmd, UnloadCmd>;

}  // namespace velloran_desktop::worker
