// Writes the tiny test models into the folder named on the command line.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "models.h"

namespace {

// Written beside the target and renamed, so an interrupted run never leaves a
// half-written model that looks complete.
bool write_file(const std::filesystem::path& path, const std::string& contents) {
  std::filesystem::path temporary = path;
  temporary += ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
    out.close();
    if (!out) return false;
  }
  std::error_code error;
  std::filesystem::rename(temporary, path, error);
  return !error;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) {
    std::fprintf(stderr, "cannot create %s: %s\n", folder.c_str(), error.message().c_str());
    return 1;
  }
  for (const velloran_testmodels::ModelFile& file : velloran_testmodels::make_model_files()) {
    const std::filesystem::path path = folder / file.name;
    if (!write_file(path, file.contents)) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
