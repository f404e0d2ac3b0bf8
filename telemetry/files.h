// Small file helpers of the sender thread; every failure is reported only
// as a result, never thrown.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velloran_desktop::telemetry {

std::optional<std::string> read_file(const std::filesystem::path& path);
// Writes through a temporary file in the same folder and renames it over
// `path`, so that a reader never sees half a file.
bool write_file_atomically(const std::filesystem::path& path, std::string_view content);
void remove_file(const std::filesystem::path& path);

}  // namespace velloran_desktop::telemetry
