/*
 * Tests file replacement in a fresh mkdtemp folder that each test gets and that is removed
 * afterwards. The cases are copying through a symbolic link, copying a file onto itself, and
 * resolving link chains. put and get write and read whole files in binary, and entries counts what
 * the folder holds, which shows whether a temporary file was left behind.
 */
#include "platform/replace_file.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace platform {
namespace {

namespace fs = std::filesystem;

class ReplaceFile : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "velloran-replace-XXXXXX").string();
    dir_ = ::mkdtemp(pattern.data());
  }
  void TearDown() override { fs::remove_all(dir_); }

  void put(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }
  std::string get(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
  }
  std::size_t entries() {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()));
  }

  fs::path dir_;
};

TEST_F(ReplaceFile, CopyKeepsLinksAndTakesTheSourcesPermissionBits) {
  put(dir_ / "new", "new content");
  put(dir_ / "old", "old");
  // 04640 includes the set-user-id bit, which the copy must drop.
  ASSERT_EQ(::chmod((dir_ / "new").c_str(), 04640), 0);
  ASSERT_EQ(::chmod((dir_ / "old").c_str(), 0600), 0);
  fs::create_symlink("old", dir_ / "link");
  ASSERT_TRUE(copy_replacing(dir_ / "new", dir_ / "link").ok());
  EXPECT_TRUE(fs::is_symlink(dir_ / "link"));
  EXPECT_EQ(get(dir_ / "old"), "new content");
  struct stat info;
  ASSERT_EQ(::stat((dir_ / "old").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  // new, old and link; a leftover temporary file would make four.
  EXPECT_EQ(entries(), 3u);  // no temporary file left
}

TEST_F(ReplaceFile, CopyOntoItselfDoesNothing) {
  put(dir_ / "file", "content");
  fs::create_symlink(dir_ / "file", dir_ / "link");
  // The target is given both directly and through an absolute link; both must be seen as the
  // source.
  for (const char* target : {"file", "link"}) {
    ASSERT_TRUE(copy_replacing(dir_ / "file", dir_ / target).ok()) << target;
    EXPECT_EQ(get(dir_ / "file"), "content") << target;
  }
  EXPECT_EQ(entries(), 2u);
}

TEST_F(ReplaceFile, LinkChainsEndOrFail) {
  fs::create_symlink("b", dir_ / "a");
  fs::create_symlink(dir_ / "c", dir_ / "b");
  // a points to "b" relatively and b to an absolute c, which does not exist but still ends the
  // chain.
  EXPECT_EQ(*link_target(dir_ / "a"), dir_ / "c");  // c is missing: it is still the end
  // A link to itself never ends, so following it stops at the 40-link limit with ELOOP.
  fs::create_symlink("loop", dir_ / "loop");
  auto loop = link_target(dir_ / "loop");
  ASSERT_FALSE(loop.ok());
  EXPECT_EQ(loop.error().value(), ELOOP);
  auto missing_source = copy_replacing(dir_ / "none", dir_ / "x");
  ASSERT_FALSE(missing_source.ok());
  EXPECT_EQ(missing_source.error().value(), ENOENT);
  // A failed copy leaves no target behind.
  EXPECT_FALSE(fs::exists(dir_ / "x"));
}

}  // namespace
}  // namespace platform
