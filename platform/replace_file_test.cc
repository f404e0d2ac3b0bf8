#include "platform/replace_file.h"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class ReplaceFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("replace-file-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  static void write(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }
  static std::string read(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static mode_t mode(const fs::path& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 07777;
  }
  // Only the named files: no temporary file is left behind.
  std::vector<std::string> names() const {
    std::vector<std::string> all;
    for (const auto& entry : fs::directory_iterator(dir_)) all.push_back(entry.path().filename());
    std::sort(all.begin(), all.end());
    return all;
  }

  fs::path dir_;
};

TEST_F(ReplaceFileTest, CreatesAndReplacesKeepingPermissions) {
  fs::path file = dir_ / "a.json";
  ASSERT_TRUE(platform::replace_file(file, "one"));
  EXPECT_EQ(read(file), "one");
  ::chmod(file.c_str(), 0600);
  ASSERT_TRUE(platform::replace_file(file, "two"));
  EXPECT_EQ(read(file), "two");
  EXPECT_EQ(mode(file), 0600u);
  EXPECT_EQ(names(), std::vector<std::string>{"a.json"});
}

TEST_F(ReplaceFileTest, WritesThroughSymbolicLinksToTheirTarget) {
  fs::create_directories(dir_ / "real");
  write(dir_ / "real" / "config.json", "old");
  fs::create_symlink("real/config.json", dir_ / "link.json");
  ASSERT_TRUE(platform::replace_file(dir_ / "link.json", "new"));
  EXPECT_TRUE(fs::is_symlink(dir_ / "link.json"));
  EXPECT_EQ(read(dir_ / "real" / "config.json"), "new");

  // A dangling link gets its target created.
  fs::create_symlink("real/later.json", dir_ / "dangling.json");
  ASSERT_TRUE(platform::replace_file(dir_ / "dangling.json", "made"));
  EXPECT_TRUE(fs::is_symlink(dir_ / "dangling.json"));
  EXPECT_EQ(read(dir_ / "real" / "later.json"), "made");
}

TEST_F(ReplaceFileTest, FailureLeavesNothingBehind) {
  auto missing_folder = platform::replace_file(dir_ / "no" / "such" / "file", "x");
  ASSERT_FALSE(missing_folder);
  EXPECT_EQ(missing_folder.error(), "No such file or directory");
  EXPECT_TRUE(names().empty());
}

TEST_F(ReplaceFileTest, CopyReplacesTheDestinationWithSourceBitsAndPermissions) {
  write(dir_ / "src.docx", "translated");
  ::chmod((dir_ / "src.docx").c_str(), 0640);
  write(dir_ / "dest.docx", "the user's older file, longer than the new one");
  ASSERT_TRUE(platform::copy_file_replacing(dir_ / "src.docx", dir_ / "dest.docx"));
  EXPECT_EQ(read(dir_ / "dest.docx"), "translated");
  EXPECT_EQ(mode(dir_ / "dest.docx"), 0640u);
  EXPECT_EQ(names(), (std::vector<std::string>{"dest.docx", "src.docx"}));
}

TEST_F(ReplaceFileTest, CopyOntoTheSameFileDoesNothing) {
  write(dir_ / "src.docx", "content");
  fs::create_hard_link(dir_ / "src.docx", dir_ / "hard.docx");
  fs::create_symlink("src.docx", dir_ / "soft.docx");
  for (const char* dest : {"src.docx", "hard.docx", "soft.docx", "./src.docx"}) {
    ASSERT_TRUE(platform::copy_file_replacing(dir_ / "src.docx", dir_ / dest)) << dest;
    EXPECT_EQ(read(dir_ / "src.docx"), "content") << dest;
  }
  EXPECT_TRUE(fs::is_symlink(dir_ / "soft.docx"));
}

TEST_F(ReplaceFileTest, FailedCopyKeepsTheDestination) {
  write(dir_ / "dest.docx", "keep me");
  auto missing = platform::copy_file_replacing(dir_ / "gone.docx", dir_ / "dest.docx");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory");
  auto folder = platform::copy_file_replacing(dir_, dir_ / "dest.docx");
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error(), "Is a directory");
  EXPECT_EQ(read(dir_ / "dest.docx"), "keep me");
  EXPECT_EQ(names(), std::vector<std::string>{"dest.docx"});
}

TEST_F(ReplaceFileTest, CopyThroughALinkKeepsTheLink) {
  write(dir_ / "src.docx", "new");
  write(dir_ / "target.docx", "old");
  fs::create_symlink(dir_ / "target.docx", dir_ / "link.docx");
  ASSERT_TRUE(platform::copy_file_replacing(dir_ / "src.docx", dir_ / "link.docx"));
  EXPECT_TRUE(fs::is_symlink(dir_ / "link.docx"));
  EXPECT_EQ(read(dir_ / "target.docx"), "new");
}

}  // namespace
