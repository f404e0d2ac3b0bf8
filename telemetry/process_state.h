// State shared by every handle of the process and by the crash hook.
#pragma once

#include <atomic>
#include <filesystem>
#include <optional>

namespace velloran_desktop::telemetry {

// Set once by start() when an opt-out marker exists; never cleared.
extern std::atomic<bool> g_opted_out;
// Whether analytics is on right now; read by the crash hook on any thread.
extern std::atomic<bool> g_enabled;

// The telemetry folder: the first non-empty folder given to start() stays.
// Returns whether `folder` is now the cell's value.
bool set_telemetry_folder(const std::filesystem::path& folder);
std::optional<std::filesystem::path> telemetry_folder();

}  // namespace velloran_desktop::telemetry
