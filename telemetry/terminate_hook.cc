/*
 * Swaps in a terminate handler that stores a report only for the crash that take_crash admits,
 * using the active exception's text, then hands on to the previous terminate handler.
 */
#include "telemetry/terminate_hook.h"

#include <cstdlib>
#include <exception>
#include <string>

#include "telemetry/crash_guard.h"
#include "telemetry/report_writer.h"

namespace velloran_desktop::telemetry {

namespace {

std::terminate_handler g_previous_terminate = nullptr;

// Rethrows the active exception to read its text: std::exception, std::string and C strings give
// text; any other type, or a null C string, gives the fixed fallback.
std::string exception_message() {
  std::exception_ptr current = std::current_exception();
  if (!current) return "terminate called without an active exception";
  try {
    std::rethrow_exception(current);
  } catch (const std::exception& e) {
    return e.what();
  } catch (const std::string& text) {
    return text;
  } catch (const char* text) {
    return text ? text : "non-string panic payload";
  } catch (...) {
  }
  return "non-string panic payload";
}

void on_terminate() {
  if (take_crash()) {
    store_report(exception_message(), "uncaught exception", true);
    finish_crash();
  }
  // Should the previous handler return, abort still ends the process.
  if (g_previous_terminate) g_previous_terminate();
  std::abort();
}

}  // namespace

void install_terminate_hook() { g_previous_terminate = std::set_terminate(on_terminate); }

}  // namespace velloran_desktop::telemetry
