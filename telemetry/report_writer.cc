/*
 * store_report builds a crash report only in static buffers. The message and the backtrace are
 * each repaired to valid UTF-8, scrubbed and cut, then quoted into one JSON object that is written
 * to the report path. prepare_report_writer must run first, so that the scrub plan holds the
 * environment's replacements.
 */
#include "telemetry/report_writer.h"

#include <unistd.h>

#include "telemetry/crash_backtrace.h"
#include "telemetry/crash_paths.h"
#include "telemetry/crash_report.h"
#include "telemetry/fixed_text.h"
#include "telemetry/process_state.h"
#include "telemetry/scrub.h"
#include "telemetry/signal_safe_write.h"
#include "telemetry/thread_name.h"

namespace velloran_desktop::telemetry {

namespace {

// Everything a report needs is prepared before any crash: the buffers are
// static and the scrub plan is filled in at start.
ScrubPlan g_scrub;
// Repair can turn each ill-formed byte into the three bytes of U+FFFD, so these buffers are three
// times the raw size.
char g_message[3 * 8192];
char g_frames[32768];
char g_backtrace_text[3 * 32768];
// Escaping at most sextuples a byte.
char g_report[6 * (kMaxMessageBytes + kMaxBacktraceBytes + kMaxPath + 64) + 64];

}  // namespace

void prepare_report_writer() { g_scrub.load_environment(); }

// noinline keeps this function a stack frame of its own, which the skip count of 2 passed to
// append_backtrace depends on.
[[gnu::noinline]] void store_report(std::string_view raw_message, std::string_view location, bool demangle) {
  const CrashPaths* paths = crash_paths();
  if (!g_enabled.load() || !paths) return;
  // A pending report is never overwritten, so the first crash's report is the one kept.
  if (access(paths->report, F_OK) == 0) return;

  FixedText message(g_message, sizeof g_message);
  message.append_repaired(raw_message);
  // Scrubbing follows repair, so matching sees valid UTF-8. Cutting follows scrubbing, so the
  // limit applies to the stored text, and cut_length gets the valid UTF-8 it needs.
  message.resize(g_scrub.apply(message.data(), message.size()));
  message.resize(cut_length(message.view(), kMaxMessageBytes));

  FixedText frames(g_frames, sizeof g_frames);
  append_backtrace(frames, 2, demangle);
  FixedText backtrace(g_backtrace_text, sizeof g_backtrace_text);
  backtrace.append_repaired(frames.view());
  backtrace.resize(g_scrub.apply(backtrace.data(), backtrace.size()));
  backtrace.resize(cut_length(backtrace.view(), kMaxBacktraceBytes));

  FixedText report(g_report, sizeof g_report);
  report.append("{\"message\":");
  report.append_json_string(message.view());
  report.append(",\"location\":");
  report.append_json_string(location);
  report.append(",\"thread\":");
  report.append_json_string(current_thread_name());
  report.append(",\"backtrace\":");
  report.append_json_string(backtrace.view());
  report.append('}');

  // The folder may not exist yet. The report then goes through the temporary path to its final
  // name.
  make_folders(paths->folder);
  write_new_file(paths->temporary, paths->report, report.view());
}

}  // namespace velloran_desktop::telemetry
