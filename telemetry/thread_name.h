// Names for the program's own threads, kept per thread so that a crash
// report can say which thread failed.
#pragma once

#include <string_view>

namespace velloran_desktop::telemetry {

// Names the calling thread (kept up to 31 bytes; the system's thread name
// gets the first 15) and gives it an alternate signal stack, so that a crash
// report can still be written when the thread overflows its stack. Call once
// at the top of every thread the program starts.
void enter_thread(std::string_view name);

// The name given to enter_thread, else "main" for the process's main thread,
// else "unnamed". Safe in a signal handler.
std::string_view current_thread_name();

}  // namespace velloran_desktop::telemetry
