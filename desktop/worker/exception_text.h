// The text a job or a set-up fails with when an exception stops it.
#pragma once

#include <string>

namespace velloran_desktop::worker {

// Call inside a catch block: the message of the exception being handled, or
// "unknown error" for anything that is not a std::exception.
std::string exception_text();

}  // namespace velloran_desktop::worker
