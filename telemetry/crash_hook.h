// The process-wide crash hook: an uncaught exception, a fatal signal or a
// failed internal check stores one scrubbed report in "crash-pending.json"
// when analytics is on, then the previous handler runs as before.
#pragma once

namespace velloran_desktop::telemetry {

// Installs the hook; only the first call in a process does anything. It
// also gives the calling thread an alternate signal stack. Backtraces are
// prepared apart (debug_information.h), only once analytics is on.
void install_crash_hook();

}  // namespace velloran_desktop::telemetry
