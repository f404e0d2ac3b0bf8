/*
 * Holds the process-wide flags and the telemetry folder cell; every read and write of the cell
 * goes through one mutex.
 */
#include "telemetry/process_state.h"

#include <mutex>

namespace velloran_desktop::telemetry {

std::atomic<bool> g_opted_out{false};
std::atomic<bool> g_enabled{false};

namespace {
std::mutex folder_mu;
std::optional<std::filesystem::path> folder_cell;
}  // namespace

bool set_telemetry_folder(const std::filesystem::path& folder) {
  std::lock_guard lock(folder_mu);
  // For example, set(a) fills the cell and returns true. A later set(b) returns false, and set(a)
  // returns true again. set("") on an empty cell returns false.
  if (!folder_cell && !folder.empty()) folder_cell = folder;
  return folder_cell && *folder_cell == folder;
}

std::optional<std::filesystem::path> telemetry_folder() {
  std::lock_guard lock(folder_mu);
  return folder_cell;
}

}  // namespace velloran_desktop::telemetry
