// A stack of the thread's own for signal handlers, so that the crash hook
// can still write a report after the thread overflowed its stack.
#pragma once

namespace velloran_desktop::telemetry {

// Gives the calling thread an alternate signal stack unless it has one; it
// is released when the thread ends. Failures leave the thread without one.
void give_alternate_stack();

}  // namespace velloran_desktop::telemetry
