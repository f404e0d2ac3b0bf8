// The program's internal check. A failed check is an unrecoverable internal
// error: the crash hook stores a report (when analytics is on), the check
// prints its usual message to standard error and the process aborts.
#pragma once

#include <source_location>

namespace velloran_desktop::telemetry {

[[noreturn]] void check_failed(const char* condition,
                               std::source_location where = std::source_location::current());

}  // namespace velloran_desktop::telemetry

#define VELLORAN_CHECK(condition) \
  ((condition) ? static_cast<void>(0) : ::velloran_desktop::telemetry::check_failed(#condition))
