// Whole-file reading, and output files that appear only when complete.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "core/doc/error.h"

namespace velloran_core::doc {

// The whole content of a file of at most `max_bytes` bytes; a longer one
// fails with "file too large" as soon as the limit is passed. Other errors
// are the system's own messages. `open_failed`, when given, tells whether
// the file could not even be opened (a folder, for one, opens but cannot be
// read).
Result<std::string> read_file(const std::filesystem::path& path, std::size_t max_bytes,
                              bool* open_failed = nullptr);

// The error of a failed system call: the system's own message.
Error system_error(const std::error_code& code);

// Writes `bytes` to `target` through a platform::ReplacementFile: the
// target changes only once the whole text is written, a link to it stays.
Result<void> write_file(const std::filesystem::path& target, std::string_view bytes);

}  // namespace velloran_core::doc
