/*
 * Fills static buffers with the crash paths ahead of time, so a crash only reads them. The release
 * store of g_paths_ready pairs with the acquire load in crash_paths, so a non-null result always
 * sees filled buffers.
 */
#include "telemetry/crash_paths.h"

#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>

#include "telemetry/signal_safe_write.h"

namespace velloran_desktop::telemetry {

namespace {

char g_folder[kMaxPath];
char g_report_path[kMaxPath + 32];
char g_temporary_path[kMaxPath + 64];
const CrashPaths g_paths{g_folder, g_report_path, g_temporary_path};
std::atomic<bool> g_paths_ready{false};

}  // namespace

void set_crash_folder(const std::filesystem::path& folder) {
  std::string text = folder.string();
  // An empty or too long folder returns early and leaves crash_paths null. With folder "/t" and
  // pid 42, the temporary path is "/t/crash-pending.json.tmp-42".
  if (text.empty() || text.size() >= kMaxPath) return;
  std::memcpy(g_folder, text.c_str(), text.size() + 1);
  std::string report = (folder / "crash-pending.json").string();
  std::memcpy(g_report_path, report.c_str(), report.size() + 1);
  std::string temporary = report + ".tmp-" + std::to_string(getpid());
  std::memcpy(g_temporary_path, temporary.c_str(), temporary.size() + 1);
  g_paths_ready.store(true, std::memory_order_release);
}

const CrashPaths* crash_paths() { return g_paths_ready.load(std::memory_order_acquire) ? &g_paths : nullptr; }

}  // namespace velloran_desktop::telemetry
