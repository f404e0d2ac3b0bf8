/*
 * Reports a failed VELLORAN_CHECK by building "file:line:column" and storing a crash report only
 * if this is the process's first crash. It then always prints to standard error and aborts.
 */
#include "telemetry/check.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "telemetry/crash_guard.h"
#include "telemetry/report_writer.h"

namespace velloran_desktop::telemetry {

void check_failed(const char* condition, std::source_location where) {
  std::string location = std::string(where.file_name()) + ":" + std::to_string(where.line()) + ":" +
                         std::to_string(where.column());
  if (take_crash()) {
    store_report(std::string("check failed: ") + condition, location, true);
    finish_crash();
  }
  std::fprintf(stderr, "%s: check failed: %s\n", location.c_str(), condition);
  // Flushed explicitly because abort runs no stream cleanup.
  std::fflush(stderr);
  std::abort();
}

}  // namespace velloran_desktop::telemetry
