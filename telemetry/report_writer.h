// Writing a crash report into "crash-pending.json", from normal code or
// from a signal handler.
#pragma once

#include <string_view>

namespace velloran_desktop::telemetry {

// Reads what scrubbing needs from the environment; call before any crash.
void prepare_report_writer();

// Stores the report of the crash happening on the calling thread, with its
// backtrace from the caller's caller outwards, when analytics is on and no
// report is pending. Allocates and locks nothing unless `demangle` is set.
void store_report(std::string_view raw_message, std::string_view location, bool demangle);

}  // namespace velloran_desktop::telemetry
