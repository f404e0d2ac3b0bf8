#include "desktop/shell/single_instance.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>

#include <glib.h>
#include <gtest/gtest.h>

namespace shell {
namespace {

using Role = InstanceGuard::Role;
using namespace std::chrono_literals;

class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/shell-guard-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // A later launch of another process, on a thread of its own.
  std::future<platform::Result<std::unique_ptr<InstanceGuard>, std::string>> start_launch(
      std::chrono::milliseconds patience = InstanceGuard::kPatience) {
    return std::async(std::launch::async, [this, patience] {
      return InstanceGuard::acquire(folder_, "app", nullptr, patience);
    });
  }

  // A later launch while this thread runs the main loop that serves the
  // first instance.
  Role launch_again() {
    auto later = start_launch();
    while (later.wait_for(0ms) != std::future_status::ready) {
      g_main_context_iteration(nullptr, FALSE);
      g_usleep(1000);
    }
    auto guard = later.get();
    if (!guard) ADD_FAILURE() << guard.error();
    return guard ? (*guard)->role() : Role::kBlocked;
  }

  std::filesystem::path folder_;
};

TEST_F(SingleInstanceTest, ALaterLaunchCallsTheFirstInstanceBack) {
  int calls = 0;
  auto first = InstanceGuard::acquire(folder_, "app", [&calls] { ++calls; });
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_EQ((*first)->role(), Role::kFirst);

  EXPECT_EQ(launch_again(), Role::kHandedOver);
  EXPECT_EQ(launch_again(), Role::kHandedOver);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(std::filesystem::status(folder_ / "app.sock").permissions() & std::filesystem::perms::others_all,
            std::filesystem::perms::none);
}

// The first instance's exit has begun: its main loop no longer runs, and it
// may have stopped answering already. A launch then must not hand over to
// it: it waits until the first has ended and takes its place.
TEST_F(SingleInstanceTest, ALaunchWhileTheFirstIsLeavingWaitsAndBecomesTheFirst) {
  for (bool stopped_answering : {true, false}) {
    SCOPED_TRACE(stopped_answering ? "the first stopped answering" : "the first still listens");
    int calls = 0;
    auto first = InstanceGuard::acquire(folder_, "app", [&calls] { ++calls; });
    ASSERT_TRUE(first.ok()) << first.error();
    if (stopped_answering) {
      (*first)->stop_answering();
      EXPECT_FALSE(std::filesystem::exists(folder_ / "app.sock"));
    }

    auto later = start_launch();
    EXPECT_EQ(later.wait_for(300ms), std::future_status::timeout) << "the launch did not wait";
    first->reset();  // the first instance's process ends
    auto next = later.get();
    ASSERT_TRUE(next.ok()) << next.error();
    EXPECT_EQ((*next)->role(), Role::kFirst);
    EXPECT_EQ(calls, 0);
  }
}

// An instance that holds the lock but neither answers nor ends (stopped, or
// hung before its main loop) is reported rather than silently obeyed.
TEST_F(SingleInstanceTest, ALaunchGivesUpOnAnInstanceThatNeitherAnswersNorEnds) {
  for (bool listens : {true, false}) {
    SCOPED_TRACE(listens ? "it listens but never answers" : "it holds the lock without a socket");
    std::unique_ptr<InstanceGuard> first;
    int held_lock = -1;
    if (listens) {
      auto acquired = InstanceGuard::acquire(folder_, "app", [] { ADD_FAILURE() << "called back"; });
      ASSERT_TRUE(acquired.ok()) << acquired.error();
      first = std::move(*acquired);
    } else {
      held_lock = open((folder_ / "app.lock").c_str(), O_RDWR | O_CREAT, 0600);
      ASSERT_EQ(flock(held_lock, LOCK_EX | LOCK_NB), 0);
    }

    auto later = InstanceGuard::acquire(folder_, "app", nullptr, 300ms);
    ASSERT_TRUE(later.ok()) << later.error();
    EXPECT_EQ((*later)->role(), Role::kBlocked);
    if (held_lock >= 0) close(held_lock);
  }
}

TEST_F(SingleInstanceTest, ALeftOverSocketDoesNotBlockTheNextFirstInstance) {
  // What a killed instance leaves behind: its socket file, but no lock.
  std::ofstream(folder_ / "app.sock") << "stale";
  std::ofstream(folder_ / "app.lock");

  int calls = 0;
  auto first = InstanceGuard::acquire(folder_, "app", [&calls] { ++calls; });
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_EQ((*first)->role(), Role::kFirst);
  EXPECT_EQ(launch_again(), Role::kHandedOver);
  EXPECT_EQ(calls, 1);

  // Once the first instance is gone, the next launch becomes the first.
  first->reset();
  auto next = InstanceGuard::acquire(folder_, "app", nullptr);
  ASSERT_TRUE(next.ok()) << next.error();
  EXPECT_EQ((*next)->role(), Role::kFirst);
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
