// Replacing a user's file without ever leaving it half written: the new
// content goes to a temporary file beside the file the path finally names
// (symbolic links followed, so a link stays a link), is flushed to disk and
// then renamed over it. On any failure the old file is left as it was.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace platform {

// The file `path` finally names: symbolic links are followed, relative
// targets resolved against the link's folder, up to 40 links deep. The
// result need not exist (a dangling link names its missing target).
std::filesystem::path final_target(const std::filesystem::path& path);

// Replaces (or creates) the file at `path` with `bytes`. An existing file
// keeps its permission bits; a new one gets 0666 less the umask. The error
// is the operating system's text.
Result<void, std::string> replace_file(const std::filesystem::path& path, std::string_view bytes);

// Copies the content and permission bits of `src` to `dest` the same way.
// When both name the same file (same device and inode) nothing is done.
Result<void, std::string> copy_file_replacing(const std::filesystem::path& src,
                                              const std::filesystem::path& dest);

}  // namespace platform
