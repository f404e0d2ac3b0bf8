// The process-wide crash hook: an uncaught exception, a fatal signal or a
// failed internal check stores one scrubbed report in "crash-pending.json"
// when analytics is on, then the previous handler runs as before.
#pragma once

#include <filesystem>

namespace velloran_desktop::telemetry {

// Installs the hook; only the first call in a process does anything. It
// also gives the calling thread an alternate signal stack and starts a
// short-lived thread that reads the debug information for backtraces.
void install_crash_hook();

// Where reports go; called once, with the process's telemetry folder.
void set_crash_folder(const std::filesystem::path& folder);

}  // namespace velloran_desktop::telemetry
