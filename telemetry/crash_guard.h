// Only the first crash of the process writes a report.
#pragma once

namespace velloran_desktop::telemetry {

// True for the first crash of the process, which then writes the report.
// Safe in a signal handler.
bool take_crash();

}  // namespace velloran_desktop::telemetry
