/*
 * Exercises the onboarding marker in a temporary folder that SetUp puts in place of the
 * configuration and home folders, so each test begins with no marker.
 */
#include "desktop/onboarding/onboarding.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace velloran_desktop::onboarding;

namespace {

class OnboardingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id separates concurrent runs, and remove_all first clears anything left by an
    // earlier run that stopped early.
    root_ = fs::temp_directory_path() / ("onboarding-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_);
    ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    ::setenv("HOME", root_.c_str(), 1);
  }
  void TearDown() override { fs::remove_all(root_); }
  // The marker is expected inside the app's own subfolder of XDG_CONFIG_HOME.
  fs::path marker_file() const { return root_ / "config" / "com.ardentic.translate" / "onboarded"; }

  fs::path root_;
};

TEST_F(OnboardingTest, MarkerCreatedOnceAndRemoved) {
  EXPECT_EQ(marker(), marker_file());
  EXPECT_FALSE(onboarded());
  ASSERT_TRUE(set_onboarded(false));  // nothing to remove is fine
  ASSERT_TRUE(set_onboarded(true));   // creates the missing folders
  ASSERT_TRUE(set_onboarded(true));
  EXPECT_TRUE(onboarded());
  std::ifstream in(marker_file(), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "1");
  // Writing twice leaves exactly one entry, so replace_file leaves no temporary file behind and
  // the second write replaces the first.
  EXPECT_EQ(std::distance(fs::directory_iterator(marker_file().parent_path()), fs::directory_iterator()), 1);
  ASSERT_TRUE(set_onboarded(false));
  EXPECT_FALSE(onboarded());
}

TEST_F(OnboardingTest, AnyMarkerContentCounts) {
  fs::create_directories(marker_file().parent_path());
  std::ofstream(marker_file()) << "";
  EXPECT_TRUE(onboarded());
}

TEST_F(OnboardingTest, NoConfigurationFolder) {
  ::unsetenv("XDG_CONFIG_HOME");
  ::unsetenv("HOME");
  EXPECT_EQ(marker(), std::nullopt);
  EXPECT_TRUE(onboarded());  // the wizard never opens then
  auto set = set_onboarded(true);
  ASSERT_FALSE(set);
  EXPECT_EQ(set.error(), "no config directory");
}

TEST_F(OnboardingTest, FolderThatCannotBeMade) {
  // A plain file where the configuration folder belongs makes create_directories fail, and the
  // operating system's message comes back unchanged.
  std::ofstream(root_ / "config") << "a file where the folder should be";
  auto set = set_onboarded(true);
  ASSERT_FALSE(set);
  EXPECT_EQ(set.error(), "Not a directory");
}

}  // namespace
