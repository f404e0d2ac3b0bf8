// A fresh temporary folder for one test, removed afterwards.
#pragma once

#include <filesystem>
#include <string>

namespace velloran_desktop::telemetry {

class TestFolder {
 public:
  TestFolder();
  ~TestFolder();
  TestFolder(const TestFolder&) = delete;
  TestFolder& operator=(const TestFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

std::string read_text(const std::filesystem::path& path);
void write_text(const std::filesystem::path& path, const std::string& text);

}  // namespace velloran_desktop::telemetry
