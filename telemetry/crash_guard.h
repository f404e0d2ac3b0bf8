// Only the first crash of the process writes a report; a crash on another
// thread meanwhile waits for it.
#pragma once

namespace velloran_desktop::telemetry {

// True for the first crash of the process: the calling thread then writes
// the report and calls finish_crash.
bool take_crash();
void finish_crash();

// Waits, at most 5 s, until the first crash's report is written, so that a
// crash on another thread does not end the process halfway through it.
// Returns at once on the thread that writes it (a fault inside the hook).
void wait_for_first_report();

// All three are safe in a signal handler.

}  // namespace velloran_desktop::telemetry
