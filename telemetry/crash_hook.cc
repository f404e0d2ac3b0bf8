/*
 * Runs the four setup steps once per process through call_once, preparing the report writer before
 * the terminate and signal hooks that use it are installed.
 */
#include "telemetry/crash_hook.h"

#include <mutex>

#include "telemetry/alternate_stack.h"
#include "telemetry/fatal_signal.h"
#include "telemetry/report_writer.h"
#include "telemetry/terminate_hook.h"

namespace velloran_desktop::telemetry {

void install_crash_hook() {
  static std::once_flag once;
  std::call_once(once, [] {
    prepare_report_writer();
    give_alternate_stack();
    install_terminate_hook();
    install_fatal_signal_hook();
  });
}

}  // namespace velloran_desktop::telemetry
