// The crash hook's handler for the fatal signals.
#pragma once

namespace velloran_desktop::telemetry {

// Installs the handler: it stores the first crash's report, then the
// signal's previous action runs.
void install_fatal_signal_hook();

}  // namespace velloran_desktop::telemetry
