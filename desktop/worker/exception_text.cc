/*
 * Finds the message of the exception being handled by rethrowing it into typed handlers; outside a
 * catch block the bare `throw` terminates.
 */
#include "desktop/worker/exception_text.h"

#include <exception>

namespace velloran_desktop::worker {

std::string exception_text() {
  try {
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

}  // namespace velloran_desktop::worker
