// The install id: a random identifier kept in "telemetry-id" across runs.
#pragma once

#include <filesystem>
#include <string>

namespace velloran_desktop::telemetry {

// The id stored in `folder`/"telemetry-id" when the file holds at least 16
// hexadecimal digits (white space around them allowed), lower-cased; else a
// new id of 32 digits, written to the file. With an empty folder the new id
// is not written anywhere.
std::string load_or_make_install_id(const std::filesystem::path& folder);

}  // namespace velloran_desktop::telemetry
