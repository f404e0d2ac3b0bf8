// Getting a crash's backtrace ready before any crash.
#pragma once

namespace velloran_desktop::telemetry {

// Makes libbacktrace's state and has a short-lived thread "crash-prep" read
// the debug information of the program and its loaded libraries, so that a
// crash's backtrace names functions, files and lines without doing that work
// inside a signal handler. Only the first call does anything.
void prepare_backtraces();

}  // namespace velloran_desktop::telemetry
