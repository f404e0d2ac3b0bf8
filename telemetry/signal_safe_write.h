// Writing a file from a signal handler: only async-signal-safe calls, no
// allocation.
#pragma once

#include <cstddef>
#include <string_view>

namespace velloran_desktop::telemetry {

// The longest folder or file path the crash hook handles, with its NUL.
inline constexpr std::size_t kMaxPath = 4096;

// Creates every missing folder on the way to `folder` (shorter than
// kMaxPath); failures are left to the write that follows.
void make_folders(const char* folder);

// Writes `content` to `temporary`, then links it to `path`, which fails when
// `path` already exists, and removes `temporary` either way. So `path`
// appears whole or not at all, and an existing file is never replaced.
void write_new_file(const char* temporary, const char* path, std::string_view content);

}  // namespace velloran_desktop::telemetry
