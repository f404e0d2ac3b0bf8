// The crash hook's terminate handler, for an exception nothing caught.
#pragma once

namespace velloran_desktop::telemetry {

// Installs the handler: it stores the first crash's report, then the
// previous terminate handler runs.
void install_terminate_hook();

}  // namespace velloran_desktop::telemetry
