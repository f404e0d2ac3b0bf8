// Where the crash hook writes: the telemetry folder and the report's paths,
// filled in once at start so that a crash only reads them.
#pragma once

#include <filesystem>

namespace velloran_desktop::telemetry {

struct CrashPaths {
  const char* folder;
  const char* report;     // "crash-pending.json" in the folder
  const char* temporary;  // the report's name while it is written
};

// Called once, with the process's telemetry folder; a path too long for the
// hook leaves reports off.
void set_crash_folder(const std::filesystem::path& folder);

// Null until set_crash_folder has stored the paths. Safe in a signal handler.
const CrashPaths* crash_paths();

}  // namespace velloran_desktop::telemetry
