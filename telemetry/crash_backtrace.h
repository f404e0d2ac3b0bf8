// A crash's backtrace as text, from libbacktrace, which turns a stack into
// function, file and line without allocating from the C heap.
#pragma once

#include "telemetry/fixed_text.h"

namespace velloran_desktop::telemetry {

inline constexpr int kMaxFrames = 64;

// Makes libbacktrace's state, once; later calls only say whether there is
// one. The state reads the debug information at its first backtrace.
bool create_backtrace_state();

// Appends up to kMaxFrames frames of the calling thread's stack, one a line
// as "N: 0xPC function at file:line", starting `skip` frames out from the
// caller (0: the caller itself). `demangle` allocates, so a signal handler passes
// false: it then gets the names as the debug information gives them, and
// the symbol or "??" for libraries without debug information. Appends
// nothing before the state exists.
void append_backtrace(FixedText& text, int skip, bool demangle);

}  // namespace velloran_desktop::telemetry
