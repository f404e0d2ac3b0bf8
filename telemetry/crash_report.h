// A crash report as the hook stores it in "crash-pending.json" and as the
// sender thread uploads it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velloran_desktop::telemetry {

struct CrashReport {
  std::string message;    // scrubbed, at most 2000 bytes
  std::string location;   // file:line:column, or what kind of crash it was
  std::string thread;     // "main", "unnamed" or the thread's own name
  std::string backtrace;  // scrubbed, at most 8000 bytes
};

inline constexpr std::size_t kMaxMessageBytes = 2000;
inline constexpr std::size_t kMaxBacktraceBytes = 8000;

// Reads a stored report: the four keys are required, other keys ignored.
std::optional<CrashReport> parse_crash_report(std::string_view text);

// The body of an upload: the report's four texts and the sender's own,
// keys in alphabetical order.
std::string crash_body(const CrashReport& report, const std::string& app,
                       const std::string& install_id, const std::string& version);

}  // namespace velloran_desktop::telemetry
