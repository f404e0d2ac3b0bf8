// The development-root search on folders built in the test.
#include "platform/dev_root.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/testing/temp_dir.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

using testing::TempDir;

// Creates `relative` under `root`: a folder when it ends in "/", otherwise
// a small file.
void create(const fs::path& root, const std::string& relative) {
  // A trailing slash selects the folder case, so the table below can tell a folder "engine/" from
  // a file "engine" with the same name.
  const fs::path path = root / relative;
  if (relative.ends_with('/')) {
    fs::create_directories(path);
  } else {
    fs::create_directories(path.parent_path());
    // Writes one byte; the temporary stream closes at the end of the statement.
    std::ofstream(path).put('x');
  }
}

// Paths are relative to a fresh temporary folder: the entries to create, the folder the search
// starts from, and the expected development root.
struct DevRootCase {
  const char* name;
  std::vector<std::string> entries;
  std::string start;
  std::string root;  // empty: no development root
};

// Lets gtest show a failing parameter by its case name instead of its bytes.
void PrintTo(const DevRootCase& c, std::ostream* os) { *os << c.name; }

// In NearestMatchWins both co/build and co/build/sub/b2 qualify. The search from
// co/build/sub/b2/bin reaches b2 first, so the root is b2's parent, co/build/sub.
const DevRootCase kDevRootCases[] = {
    {"BuildFolderInCheckout", {"co/build/CMakeCache.txt", "co/build/engine/", "co/build/bin/"}, "co/build/bin", "co"},
    {"StartAtTheBuildFolder", {"co/build/CMakeCache.txt", "co/build/engine/"}, "co/build", "co"},
    {"NearestMatchWins",
     {"co/build/CMakeCache.txt", "co/build/engine/", "co/build/sub/b2/CMakeCache.txt", "co/build/sub/b2/engine/",
      "co/build/sub/b2/bin/"},
     "co/build/sub/b2/bin", "co/build/sub"},
    {"CacheMustBeAFile", {"co/build/CMakeCache.txt/", "co/build/engine/", "co/build/bin/"}, "co/build/bin", ""},
    {"EngineMustBeAFolder", {"co/build/CMakeCache.txt", "co/build/engine", "co/build/bin/"}, "co/build/bin", ""},
    {"NoBuildFolder", {"co/bin/"}, "co/bin", ""},
};

class DevRootTest : public ::testing::TestWithParam<DevRootCase> {};

TEST_P(DevRootTest, FindsTheCheckout) {
  TempDir dir;
  for (const std::string& entry : GetParam().entries) create(dir.path(), entry);
  auto root = dev_root(dir.path() / GetParam().start);
  if (GetParam().root.empty()) {
    // The message is built only when the expectation fails, which is when root holds a value, so
    // *root is read only then.
    EXPECT_FALSE(root) << *root;
  } else {
    ASSERT_TRUE(root);
    EXPECT_EQ(*root, dir.path() / GetParam().root);
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, DevRootTest, ::testing::ValuesIn(kDevRootCases),
                         [](const auto& info) { return info.param.name; });

TEST(DevRoot, FollowsLinks) {
  TempDir dir;
  create(dir.path(), "elsewhere/cache");
  create(dir.path(), "elsewhere/engine/");
  create(dir.path(), "co/build/bin/");
  // The names the search looks for are links into "elsewhere", so a match shows that the checks
  // follow links.
  fs::create_symlink(dir.path() / "elsewhere/cache", dir.path() / "co/build/CMakeCache.txt");
  fs::create_directory_symlink(dir.path() / "elsewhere/engine", dir.path() / "co/build/engine");
  EXPECT_EQ(dev_root(dir.path() / "co/build/bin"), dir.path() / "co");
}

TEST(DevRoot, RunningProgramSearchesFromItsFolder) {
  // This test runs from the bin folder of a build inside the checkout.
  auto root = dev_root();
  ASSERT_TRUE(root);
  // The expected root is the parent of the build folder the macro names, which holds only when the
  // test runs from inside that build.
  EXPECT_EQ(*root, fs::path(VELLORAN_BUILD_DIR).parent_path());
  EXPECT_EQ(dev_folder("/a"), fs::path("/a/dev/spike/llm"));
}

}  // namespace
}  // namespace platform
