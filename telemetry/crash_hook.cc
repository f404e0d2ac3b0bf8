#include "telemetry/crash_hook.h"

#include <cstdio>
#include <cstdlib>

#include "telemetry/check.h"
#include "telemetry/thread_name.h"

namespace velloran_desktop::telemetry {

void install_crash_hook() {}

void enter_thread(std::string_view) {}

void check_failed(const char* condition, std::source_location where) {
  std::fprintf(stderr, "%s:%u:%u: check failed: %s\n", where.file_name(),
               static_cast<unsigned>(where.line()), static_cast<unsigned>(where.column()), condition);
  std::abort();
}

}  // namespace velloran_desktop::telemetry
