#include "desktop/shell/single_instance.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>

#include <glib.h>
#include <gtest/gtest.h>

namespace shell {
namespace {

class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/shell-guard-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // A later launch, on its own thread while this one runs the main loop
  // that serves the first instance.
  bool launch_again() {
    auto later = std::async(std::launch::async, [this] {
      auto guard = InstanceGuard::acquire(folder_, "app", nullptr);
      return guard.ok() && !(*guard)->primary();
    });
    while (later.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
      g_main_context_iteration(nullptr, FALSE);
      g_usleep(1000);
    }
    return later.get();
  }

  std::filesystem::path folder_;
};

TEST_F(SingleInstanceTest, ALaterLaunchCallsTheFirstInstanceBack) {
  int calls = 0;
  auto first = InstanceGuard::acquire(folder_, "app", [&calls] { ++calls; });
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_TRUE((*first)->primary());

  EXPECT_TRUE(launch_again());
  EXPECT_TRUE(launch_again());
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(std::filesystem::status(folder_ / "app.sock").permissions() & std::filesystem::perms::others_all,
            std::filesystem::perms::none);
}

TEST_F(SingleInstanceTest, ALeftOverSocketDoesNotBlockTheNextFirstInstance) {
  // What a killed instance leaves behind: its socket file, but no lock.
  std::ofstream(folder_ / "app.sock") << "stale";
  std::ofstream(folder_ / "app.lock");

  int calls = 0;
  auto first = InstanceGuard::acquire(folder_, "app", [&calls] { ++calls; });
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_TRUE((*first)->primary());
  EXPECT_TRUE(launch_again());
  EXPECT_EQ(calls, 1);

  // Once the first instance is gone, the next launch becomes the first.
  first->reset();
  auto next = InstanceGuard::acquire(folder_, "app", nullptr);
  ASSERT_TRUE(next.ok()) << next.error();
  EXPECT_TRUE((*next)->primary());
}

TEST_F(SingleInstanceTest, WithoutARuntimeFolderUsesAPrivateOneUnderTmp) {
  const char* saved = getenv("XDG_RUNTIME_DIR");
  std::string restore = saved ? saved : "";
  unsetenv("XDG_RUNTIME_DIR");
  std::string name = "shell-guard-test-" + std::to_string(getpid());
  std::filesystem::path expected = "/tmp/" + name + "-" + std::to_string(getuid());

  auto folder = InstanceGuard::runtime_folder(name);
  ASSERT_TRUE(folder.ok()) << folder.error();
  EXPECT_EQ(*folder, expected);
  struct stat info;
  ASSERT_EQ(stat(expected.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  // A folder that others can enter could be someone else's trap.
  chmod(expected.c_str(), 0755);
  EXPECT_FALSE(InstanceGuard::runtime_folder(name).ok());

  std::filesystem::remove_all(expected);
  if (saved) setenv("XDG_RUNTIME_DIR", restore.c_str(), 1);
}

}  // namespace
}  // namespace shell
