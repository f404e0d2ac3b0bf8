/*
 * Gives each test a private temporary folder, made by mkdtemp and removed with all its contents on
 * destruction, plus helpers that read or write a whole file as raw bytes.
 */
#include "test_folder.h"

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace velloran_desktop::telemetry {

TestFolder::TestFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "telemetry-test-XXXXXX").string();
  // mkdtemp fills in the XXXXXX in place, so the pattern must be a writable string.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TestFolder::~TestFolder() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_text(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

}  // namespace velloran_desktop::telemetry
