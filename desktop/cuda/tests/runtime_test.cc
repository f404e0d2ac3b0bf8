// The runtime folder, the marker and size checks, and the file digest
// against sha256sum.
#include "desktop/cuda/runtime.h"

#include <stdio.h>

#include <gtest/gtest.h>

#include "platform/testing/temp_dir.h"

namespace velloran_desktop::cuda {
namespace {

namespace fs = std::filesystem;
using platform::testing::TempDir;
using platform::testing::write_file;

// A table of small files standing in for the release's four.
const CudaFile kFiles[] = {
    {"ggml-cuda.dll", 3, ""},
    {"cudart64_12.dll", 4, ""},
    {"cublasLt64_12.dll", 5, ""},
    {"cublas64_12.dll", 6, ""},
};

// Writes each file with its table size in 'x' bytes and a marker holding exactly the tag, so the
// folder passes the check before any damage is done to it.
void write_runtime(const fs::path& folder) {
  for (const CudaFile& f : kFiles) write_file(folder / f.name, std::string(f.size, 'x'));
  write_file(folder / "complete", kVersionTag);
}

// Environment changes made here last for the rest of the process.
TEST(RuntimeDir, VariableOrConfigFolder) {
  TempDir dir;
  const fs::path config = platform::testing::use_config_home(dir.path());
  // The folder name is the version tag itself.
  EXPECT_EQ(*runtime_dir(), config / "runtimes" / "b9859-cuda12.4-v1");
  setenv("TRANSLATE_RUNTIME_DIR", "/tmp/rt", 1);
  EXPECT_EQ(*runtime_dir(), fs::path("/tmp/rt/b9859-cuda12.4-v1"));
  unsetenv("TRANSLATE_RUNTIME_DIR");
  unsetenv("XDG_CONFIG_HOME");
  unsetenv("HOME");
  // Without the variable, XDG_CONFIG_HOME and HOME, no config folder is found, so both runtime_dir
  // and installed fail.
  EXPECT_FALSE(runtime_dir().ok());
  EXPECT_FALSE(installed());
}

// Each case damages an intact folder; an empty error string means the check is expected to pass.
struct InstalledCase {
  const char* name;
  void (*damage)(const fs::path& folder);
  const char* error;  // empty: installed
};

// Makes gtest print the case name in place of the raw struct bytes.
void PrintTo(const InstalledCase& c, std::ostream* os) { *os << c.name; }

const char* const kNotInstalled = "The CUDA files are not installed. Download them in Settings.";

// The marker cases cover a missing marker, a trailing line break that the tag-plus-one read picks
// up, an older tag and a directory. The file cases cover cublasLt64_12.dll at 4 bytes instead of
// 5, two damaged files where cudart64_12.dll is reported because it comes first in the table, and
// a directory in place of a file.
const InstalledCase kInstalledCases[] = {
    {"Complete", [](const fs::path&) {}, ""},
    {"NoMarker", [](const fs::path& f) { fs::remove(f / "complete"); }, kNotInstalled},
    {"MarkerWithLineBreak", [](const fs::path& f) { write_file(f / "complete", "b9859-cuda12.4-v1\n"); }, kNotInstalled},
    {"OlderTag", [](const fs::path& f) { write_file(f / "complete", "b9000-cuda12.4-v1"); }, kNotInstalled},
    {"MarkerIsAFolder",
     [](const fs::path& f) {
       fs::remove(f / "complete");
       fs::create_directory(f / "complete");
     },
     kNotInstalled},
    {"OneByteShort", [](const fs::path& f) { write_file(f / "cublasLt64_12.dll", "xxxx"); },
     "The CUDA file cublasLt64_12.dll is missing or damaged. Download the CUDA files again."},
    {"FirstOfTwoInTableOrder",
     [](const fs::path& f) {
       fs::remove(f / "cublas64_12.dll");
       write_file(f / "cudart64_12.dll", "xxxxx");
     },
     "The CUDA file cudart64_12.dll is missing or damaged. Download the CUDA files again."},
    {"FileIsAFolder",
     [](const fs::path& f) {
       fs::remove(f / "ggml-cuda.dll");
       fs::create_directory(f / "ggml-cuda.dll");
     },
     "The CUDA file ggml-cuda.dll is missing or damaged. Download the CUDA files again."},
};

class InstalledTest : public testing::TestWithParam<InstalledCase> {};

TEST_P(InstalledTest, MarkerAndSizes) {
  TempDir dir;
  write_runtime(dir.path());
  GetParam().damage(dir.path());
  auto checked = check_installed(dir.path(), kFiles);
  // An empty error string selects the success branch.
  if (*GetParam().error == '\0') {
    EXPECT_TRUE(checked.ok()) << checked.error();
  } else {
    ASSERT_FALSE(checked.ok());
    EXPECT_EQ(checked.error(), GetParam().error);
  }
}

// The case names become test names, so they must be valid identifiers.
INSTANTIATE_TEST_SUITE_P(Folders, InstalledTest, testing::ValuesIn(kInstalledCases),
                         [](const auto& info) { return info.param.name; });

TEST(Installed, LinkedFilesCount) {
  TempDir dir;
  write_runtime(dir.path() / "real");
  fs::create_directories(dir.path() / "rt");
  // Both the files and the marker are symbolic links, and the check follows them.
  for (const CudaFile& f : kFiles) fs::create_symlink(dir.path() / "real" / f.name, dir.path() / "rt" / f.name);
  fs::create_symlink(dir.path() / "real/complete", dir.path() / "rt/complete");
  EXPECT_TRUE(check_installed(dir.path() / "rt", kFiles).ok());
}

TEST(Installed, FollowsTheVariable) {
  TempDir dir;
  setenv("TRANSLATE_RUNTIME_DIR", dir.path().c_str(), 1);
  // The folder under the variable holds nothing yet, so the check fails.
  EXPECT_FALSE(installed());
  // The built-in table's files as it stands.
  const fs::path folder = dir.path() / kVersionTag;
  // Writes each file at the size the table gives, so the check passes with the built-in sizes as
  // they are.
  for (const CudaFile& f : kRuntimeFiles) write_file(folder / f.name, std::string(f.size, 'x'));
  write_file(folder / "complete", kVersionTag);
  EXPECT_TRUE(installed());
}

std::string sha256sum(const fs::path& file) {
  // The path is single-quoted for the shell; only the first 64 characters of the output, the hex
  // digest, are kept.
  const std::string command = "sha256sum '" + file.string() + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  char line[65] = {};
  const std::size_t n = std::fread(line, 1, 64, pipe);
  ::pclose(pipe);
  return std::string(line, n);
}

TEST(DigestFile, MatchesSha256sumAcrossBlockEdges) {
  TempDir dir;
  CancelFlag cancel{false};
  // Zero bytes, one byte, exactly one 256 KiB block and one byte into a second block.
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{262144}, std::size_t{262145}}) {
    std::string bytes(size, '\0');
    // A fixed byte pattern, so that each block holds different bytes.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + 7) % 251);
    const fs::path file = dir.path() / ("f" + std::to_string(size));
    write_file(file, bytes);
    auto digest = digest_file(file, cancel);
    ASSERT_TRUE(digest.ok()) << digest.error();
    EXPECT_EQ(*digest, sha256sum(file)) << size;
  }
  // The well-known SHA-256 of zero bytes.
  EXPECT_EQ(*digest_file(dir.path() / "f0", cancel),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(DigestFile, CancelAndErrors) {
  TempDir dir;
  write_file(dir.path() / "f", "abc");
  CancelFlag cancel{true};
  // The flag is set before the first read, so the digest fails at once.
  auto cancelled = digest_file(dir.path() / "f", cancel);
  ASSERT_FALSE(cancelled.ok());
  EXPECT_EQ(cancelled.error(), "Download cancelled.");
  EXPECT_EQ(check_cancel(cancel).error(), "Download cancelled.");
  cancel = false;
  EXPECT_TRUE(check_cancel(cancel).ok());
  auto missing = digest_file(dir.path() / "none", cancel);
  ASSERT_FALSE(missing.ok());
  // The message comes from the OS error text for the failed open.
  EXPECT_EQ(missing.error(), "No such file or directory");
  auto folder = digest_file(dir.path(), cancel);
  ASSERT_FALSE(folder.ok());
  // Opening a directory read-only succeeds, so the failure comes from the read.
  EXPECT_EQ(folder.error(), "Is a directory");
}

}  // namespace
}  // namespace velloran_desktop::cuda
