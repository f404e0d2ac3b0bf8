// The generator must write the same bytes on every run (tests compare engine
// output against fixed expectations) and keep every model small.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

namespace fs = std::filesystem;

// Only kLoadableModels are compared in size against successor.gguf; truncated.gguf is checked
// separately as a prefix of it.
const char* const kModels[] = {"random.gguf", "successor.gguf", "always-end.gguf",
                               "corrupt.gguf", "truncated.gguf"};
const char* const kLoadableModels[] = {"random.gguf", "successor.gguf", "always-end.gguf"};
// 1 << 20 bytes, one MiB; each model must be strictly smaller.
constexpr size_t kMaxModelBytes = 1 << 20;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class GeneratorTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Naming the folder after the process id keeps concurrent test processes apart. remove_all
    // clears anything left from an earlier process with the same id.
    root_ = new fs::path(fs::path(testing::TempDir()) / ("velloran-testmodels-" + std::to_string(getpid())));
    fs::remove_all(*root_);
    for (const char* run : {"first", "second"}) {
      // Runs the generator named by the MAKE_TEST_MODELS macro twice, into separate folders. The
      // single quotes keep paths that contain spaces as one argument each.
      std::string command = std::string("'") + MAKE_TEST_MODELS + "' '" + (*root_ / run).string() + "'";
      ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
  }

  static void TearDownTestSuite() {
    fs::remove_all(*root_);
    delete root_;
  }

  static std::string model(const char* run, const char* name) { return read_file(*root_ / run / name); }

  static fs::path* root_;
};

fs::path* GeneratorTest::root_ = nullptr;

TEST_F(GeneratorTest, RunsWriteIdenticalBytesAndMatchTheBuiltModels) {
  for (const char* name : kModels) {
    SCOPED_TRACE(name);
    const std::string first = model("first", name);
    ASSERT_FALSE(first.empty());
    // EXPECT_TRUE on == reports a mismatch without printing the binary contents, as EXPECT_EQ
    // would.
    EXPECT_TRUE(first == model("second", name));
    // The fresh output must also match, byte for byte, the models already built into
    // TEST_MODELS_DIR.
    EXPECT_TRUE(first == read_file(fs::path(TEST_MODELS_DIR) / name));
  }
}

TEST_F(GeneratorTest, EveryFileIsSmallAndStartsAsGgufVersion3) {
  for (const char* name : kModels) {
    SCOPED_TRACE(name);
    const std::string contents = model("first", name);
    EXPECT_LT(contents.size(), kMaxModelBytes);
    // The GGUF magic followed by version 3 as a little-endian 32-bit number. The explicit length 8
    // keeps the embedded zero bytes.
    EXPECT_EQ(contents.substr(0, 8), std::string("GGUF\x03\x00\x00\x00", 8));
  }
}

TEST_F(GeneratorTest, LoadableModelsShareOneShapeAndTruncatedIsACutSuccessor) {
  const std::string successor = model("first", "successor.gguf");
  for (const char* name : kLoadableModels) {
    SCOPED_TRACE(name);
    EXPECT_EQ(model("first", name).size(), successor.size());
  }
  const std::string truncated = model("first", "truncated.gguf");
  EXPECT_LT(truncated.size(), successor.size());
  // truncated.gguf must equal the first truncated.size() bytes of successor.gguf.
  EXPECT_EQ(successor.compare(0, truncated.size(), truncated), 0);
}

}  // namespace
