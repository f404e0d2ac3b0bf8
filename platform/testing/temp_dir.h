// Test support: a fresh folder of this process, removed at the end of scope,
// and an environment that points the app configuration folder into one.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace platform::testing {

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "velloran-test-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Writes `bytes` to `path`, creating its folders.
inline void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Points XDG_CONFIG_HOME at `home`/config, so the app configuration folder
// is `home`/config/com.ardentic.translate; clears the other variables that
// move the desktop program's files.
inline std::filesystem::path use_config_home(const std::filesystem::path& home) {
  ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  ::setenv("HOME", home.c_str(), 1);
  for (const char* name : {"TRANSLATE_SETTINGS_DIR", "TRANSLATE_RUNTIME_DIR", "TRANSLATE_LLM_DIR"}) {
    ::unsetenv(name);
  }
  return home / "config" / "com.ardentic.translate";
}

}  // namespace platform::testing
