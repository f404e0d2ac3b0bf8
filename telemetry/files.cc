/*
 * File helpers that report failure through their result instead of exceptions. read_file returns
 * the whole file or nothing, write_file_atomically replaces a file by renaming a finished
 * temporary over it, and remove_file deletes a file and ignores any error.
 */
#include "telemetry/files.h"

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <system_error>

namespace velloran_desktop::telemetry {

std::optional<std::string> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  // Testing bad() rather than fail() accepts the end-of-file state the copy leaves, so only a real
  // read error gives nothing.
  if (in.bad()) return std::nullopt;
  return std::move(text).str();
}

bool write_file_atomically(const std::filesystem::path& path, std::string_view content) {
  std::error_code ec;
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
  std::filesystem::path temporary = path;
  // The process id in the temporary's name keeps two processes writing the same path from sharing
  // one temporary.
  temporary += ".tmp-" + std::to_string(getpid());
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    out.close();
    if (!out) {
      std::filesystem::remove(temporary, ec);
      return false;
    }
  }
  std::filesystem::rename(temporary, path, ec);
  if (ec) {
    std::filesystem::remove(temporary, ec);
    return false;
  }
  return true;
}

void remove_file(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::remove(path, ec);
}

}  // namespace velloran_desktop::telemetry
