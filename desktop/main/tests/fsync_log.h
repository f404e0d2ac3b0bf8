// Test support: the files this process flushed to disk with fsync(2), by the
// path each had at the time of the call, in call order. The calls still
// reach the system; linking fsync_log.cc into a test program is enough.
#pragma once

#include <string>
#include <vector>

namespace velloran_desktop::testing {

std::vector<std::string> fsynced_paths();
void clear_fsync_log();

}  // namespace velloran_desktop::testing
