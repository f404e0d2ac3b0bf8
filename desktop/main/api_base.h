// The base address of the vendor API server, which telemetry and the update
// check build their URLs on.
#pragma once

#include <string>

namespace velloran_desktop {

// ARDENTIC_API_BASE when it is set and valid UTF-8 (taken as it stands, also
// when empty), otherwise the built-in https address; no trailing slash. The
// variable is read on every call.
std::string api_base();

}  // namespace velloran_desktop
