// Model file locations and removal, on folders built in the test.
#include "desktop/models/files.h"

#include <unistd.h>

#include <chrono>

#include <gtest/gtest.h>

#include "platform/testing/temp_dir.h"

namespace velloran_desktop::models {
namespace {

namespace fs = std::filesystem;
using platform::testing::TempDir;
using platform::testing::write_file;

TEST(ModelsDir, UnderTheConfigFolder) {
  TempDir dir;
  const fs::path config = platform::testing::use_config_home(dir.path());
  ASSERT_TRUE(models_dir().ok());
  EXPECT_EQ(*models_dir(), config / "models");
  EXPECT_FALSE(fs::exists(config / "models"));  // not created here
  // Clearing both variables stands for a machine with no configuration folder; they stay cleared
  // until something sets them again.
  unsetenv("XDG_CONFIG_HOME");
  unsetenv("HOME");
  ASSERT_FALSE(models_dir().ok());
  EXPECT_EQ(models_dir().error(), kNoConfigFolder);
}

TEST(PartialPath, ReplacesTheExtension) {
  // replace_extension swaps only the last extension: ".gguf" becomes ".gguf.part", and "model.bin"
  // becomes "model.gguf.part", not "model.bin.part".
  EXPECT_EQ(partial_path("/m/Hy-MT2-7B-Q4_K_M.gguf"), fs::path("/m/Hy-MT2-7B-Q4_K_M.gguf.part"));
  EXPECT_EQ(partial_path("/m/model.bin"), fs::path("/m/model.gguf.part"));
}

TEST(InstalledPath, ModelsFolderBeforeTheDevelopmentFolder) {
  // The tests run from this build's bin folder, inside the checkout, so the
  // checkout's development folder takes part in the search.
  const auto dev = dev_model_folder();
  ASSERT_TRUE(dev);
  EXPECT_EQ(*dev, fs::path(VELLORAN_BUILD_DIR).parent_path() / "dev/spike/llm");

  const fs::path dev_top = fs::path(VELLORAN_BUILD_DIR).parent_path() / "dev";
  // Remembered so that the development tree is removed at the end only if this test created it.
  const bool dev_existed = fs::exists(dev_top);
  TempDir dir;
  const fs::path models = platform::testing::use_config_home(dir.path()) / "models";
  // The process id keeps concurrent runs from sharing a file in the real development folder.
  const std::string name = "velloran-files-test-" + std::to_string(::getpid()) + ".gguf";
  EXPECT_FALSE(installed_path(name));
  write_file(*dev / name, "dev");
  EXPECT_EQ(installed_path(name), *dev / name);
  write_file(models / name, "installed");
  EXPECT_EQ(installed_path(name), models / name);
  fs::remove(models / name);

  // With no configuration folder, the development folder still answers.
  unsetenv("XDG_CONFIG_HOME");
  unsetenv("HOME");
  // The models folder cannot be resolved, but installed_path moves on to the development folder
  // instead of returning.
  EXPECT_EQ(installed_path(name), *dev / name);
  fs::remove(*dev / name);
  EXPECT_FALSE(installed_path(name));
  if (!dev_existed) fs::remove_all(dev_top);
}

TEST(InstalledPath, FollowsLinks) {
  TempDir dir;
  const fs::path models = platform::testing::use_config_home(dir.path()) / "models";
  fs::create_directories(models);
  fs::create_symlink(dir.path() / "nowhere", models / "dangling.gguf");
  // A link to a missing target does not count, because the existence test follows links; once the
  // target exists, the link's own path is returned, not the target's.
  EXPECT_FALSE(installed_path("dangling.gguf"));
  write_file(dir.path() / "nowhere", "x");
  EXPECT_EQ(installed_path("dangling.gguf"), models / "dangling.gguf");
}

TEST(Remove, DeletesTheModelAndItsPartialDownload) {
  TempDir dir;
  const fs::path models = platform::testing::use_config_home(dir.path()) / "models";
  write_file(models / "a.gguf", "model");
  write_file(models / "a.gguf.part", "partial");
  write_file(models / "b.gguf.part", "partial");
  EXPECT_TRUE(remove("a.gguf").ok());
  EXPECT_FALSE(fs::exists(models / "a.gguf"));
  EXPECT_FALSE(fs::exists(models / "a.gguf.part"));
  // Only a partial download: it goes, and that is success.
  EXPECT_TRUE(remove("b.gguf").ok());
  EXPECT_FALSE(fs::exists(models / "b.gguf.part"));
  // A name with neither file is success too, after deleting a partial download that is not there.
  EXPECT_TRUE(remove("none.gguf").ok());
}

TEST(Remove, NoConfigFolderIsAnError) {
  unsetenv("XDG_CONFIG_HOME");
  unsetenv("HOME");
  auto removed = remove("a.gguf");
  ASSERT_FALSE(removed.ok());
  EXPECT_EQ(removed.error(), kNoConfigFolder);
}

TEST(Remove, GivesUpAfterTwentyFiveTries) {
  TempDir dir;
  const fs::path models = platform::testing::use_config_home(dir.path()) / "models";
  // A folder with something inside stands for a file that cannot be deleted.
  write_file(models / "stuck.gguf" / "inside", "x");
  const auto start = std::chrono::steady_clock::now();
  auto removed = remove("stuck.gguf");
  const auto waited = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(removed.ok());
  EXPECT_EQ(removed.error(), "could not remove the model file (is it still loading?): Directory not empty");
  // The sleep follows each of the 25 failures, so at least 5 s pass; the 8 s bound catches extra
  // retries or longer pauses.
  EXPECT_GE(waited, std::chrono::milliseconds(25 * 200));
  EXPECT_LT(waited, std::chrono::seconds(8));
}

}  // namespace
}  // namespace velloran_desktop::models
