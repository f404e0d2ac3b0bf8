#include "desktop/shell/single_instance.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <glib.h>
#include <gtest/gtest.h>

namespace shell {

void PrintTo(InstanceGuard::Role role, std::ostream* out) {
  switch (role) {
    case InstanceGuard::Role::kFirst:
      *out << "first";
      return;
    case InstanceGuard::Role::kHandedOver:
      *out << "handed over";
      return;
    case InstanceGuard::Role::kBlocked:
      *out << "blocked";
      return;
  }
}

namespace {

using Folders = InstanceGuard::Folders;
using Role = InstanceGuard::Role;
using namespace std::chrono_literals;

class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/shell-guard-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    // The guard creates a missing configuration folder; the runtime
    // folder is runtime_folder()'s to make.
    folders_ = {.config = root_ / "config", .runtime = runtime("runtime")};
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  std::filesystem::path runtime(const std::string& name) {
    std::filesystem::create_directory(root_ / name);
    return root_ / name;
  }

  using Launch = platform::Result<std::unique_ptr<InstanceGuard>, std::string>;

  // A later launch of another process, on a thread of its own. Should it
  // become a first instance, `on_second_launch` serves the launches after it.
  std::future<Launch> start_launch(const Folders& folders,
                                   std::chrono::milliseconds patience = InstanceGuard::kPatience,
                                   std::function<void()> on_second_launch = nullptr,
                                   const LockCalls& calls = LockCalls::system()) {
    return std::async(std::launch::async, [folders, patience, on_second_launch, calls] {
      return InstanceGuard::acquire(folders, "app", on_second_launch, patience, calls);
    });
  }

  // A later launch while this thread runs the main loop that serves the
  // running instances.
  Launch launch(const Folders& folders, std::chrono::milliseconds patience = InstanceGuard::kPatience,
                std::function<void()> on_second_launch = nullptr, const LockCalls& calls = LockCalls::system()) {
    auto later = start_launch(folders, patience, std::move(on_second_launch), calls);
    while (later.wait_for(0ms) != std::future_status::ready) {
      g_main_context_iteration(nullptr, FALSE);
      g_usleep(1000);
    }
    return later.get();
  }

  Role launch_again(const Folders& folders, const LockCalls& calls = LockCalls::system()) {
    auto guard = launch(folders, InstanceGuard::kPatience, nullptr, calls);
    if (!guard) ADD_FAILURE() << guard.error();
    return guard ? (*guard)->role() : Role::kBlocked;
  }
  Role launch_again() { return launch_again(folders_); }

  // The sockets in a runtime folder.
  static std::vector<std::filesystem::path> sockets(const std::filesystem::path& runtime) {
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::directory_iterator(runtime)) {
      if (entry.is_socket()) found.push_back(entry.path());
    }
    return found;
  }

  std::filesystem::path root_;
  Folders folders_;
};

TEST_F(SingleInstanceTest, ALaterLaunchCallsTheFirstInstanceBack) {
  int calls = 0;
  auto first = InstanceGuard::acquire(folders_, "app", [&calls] { ++calls; });
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_EQ((*first)->role(), Role::kFirst);
  EXPECT_TRUE(std::filesystem::is_directory(folders_.config));

  EXPECT_EQ(launch_again(), Role::kHandedOver);
  EXPECT_EQ(launch_again(), Role::kHandedOver);
  EXPECT_EQ(calls, 2);
  auto socket = sockets(*folders_.runtime);
  ASSERT_EQ(socket.size(), 1u);
  EXPECT_EQ(std::filesystem::status(socket[0]).permissions() & std::filesystem::perms::others_all,
            std::filesystem::perms::none);
}

// The lock is the configuration folder's, and the first instance writes
// into it where it answers, so that a launch from another runtime folder
// (another session, cron, su), or with none, reaches it too. An instance on
// another configuration folder is a first instance of its own, also in the
// same runtime folder, and leaves the first's socket alone.
TEST_F(SingleInstanceTest, EachConfigurationFolderHasOneInstance) {
  enum class Config { kSame, kThroughALink, kOther };
  enum class Runtime { kSame, kOther, kNone };
  struct Case {
    const char* what;
    Config config;
    Runtime runtime;
    Role expected;
  };
  const Case cases[] = {
      {"the same folders", Config::kSame, Runtime::kSame, Role::kHandedOver},
      {"the same configuration folder through a link", Config::kThroughALink, Runtime::kSame, Role::kHandedOver},
      {"the same configuration folder, another runtime folder", Config::kSame, Runtime::kOther, Role::kHandedOver},
      {"the same configuration folder, no runtime folder", Config::kSame, Runtime::kNone, Role::kHandedOver},
      {"another configuration folder, the same runtime folder", Config::kOther, Runtime::kSame, Role::kFirst},
      {"another configuration folder and runtime folder", Config::kOther, Runtime::kOther, Role::kFirst},
  };
  int row = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string suffix = "-" + std::to_string(++row);
    int calls = 0;
    auto first = InstanceGuard::acquire(folders_, "app", [&calls] { ++calls; });
    ASSERT_TRUE(first.ok()) << first.error();

    Folders other{.config = folders_.config, .runtime = folders_.runtime};
    if (c.config == Config::kThroughALink) {
      other.config = root_ / ("link" + suffix);
      std::filesystem::create_directory_symlink(folders_.config, other.config);
    }
    if (c.config == Config::kOther) other.config = root_ / ("config" + suffix);
    if (c.runtime == Runtime::kOther) other.runtime = runtime("runtime" + suffix);
    if (c.runtime == Runtime::kNone) other.runtime.reset();
    int other_calls = 0;
    auto later = launch(other, InstanceGuard::kPatience, [&other_calls] { ++other_calls; });
    ASSERT_TRUE(later.ok()) << later.error();
    EXPECT_EQ((*later)->role(), c.expected);
    EXPECT_EQ(calls, c.expected == Role::kHandedOver ? 1 : 0);

    // Each running instance still answers the launches on its own folders.
    EXPECT_EQ(launch_again(), Role::kHandedOver);
    EXPECT_EQ(calls, c.expected == Role::kHandedOver ? 2 : 1);
    if (c.expected == Role::kFirst) {
      EXPECT_EQ(launch_again(other), Role::kHandedOver);
      EXPECT_EQ(other_calls, 1);
      EXPECT_EQ(sockets(*folders_.runtime).size(), c.runtime == Runtime::kSame ? 2u : 1u);
    }
  }
}

// The first instance's exit has begun: its main loop no longer runs, and it
// may have stopped answering already. A launch then must not hand over to
// it: it waits until the first has ended and takes its place.
TEST_F(SingleInstanceTest, ALaunchWhileTheFirstIsLeavingWaitsAndBecomesTheFirst) {
  for (bool stopped_answering : {true, false}) {
    SCOPED_TRACE(stopped_answering ? "the first stopped answering" : "the first still listens");
    int calls = 0;
    auto first = InstanceGuard::acquire(folders_, "app", [&calls] { ++calls; });
    ASSERT_TRUE(first.ok()) << first.error();
    if (stopped_answering) {
      (*first)->stop_answering();
      EXPECT_TRUE(sockets(*folders_.runtime).empty());
    }

    auto later = start_launch(folders_);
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
      auto acquired = InstanceGuard::acquire(folders_, "app", [] { ADD_FAILURE() << "called back"; });
      ASSERT_TRUE(acquired.ok()) << acquired.error();
      first = std::move(*acquired);
    } else {
      std::filesystem::create_directories(folders_.config);
      held_lock = open((folders_.config / "app.lock").c_str(), O_RDWR | O_CREAT, 0600);
      ASSERT_EQ(flock(held_lock, LOCK_EX | LOCK_NB), 0);
    }

    auto later = InstanceGuard::acquire(folders_, "app", nullptr, 300ms);
    ASSERT_TRUE(later.ok()) << later.error();
    EXPECT_EQ((*later)->role(), Role::kBlocked);
    if (held_lock >= 0) close(held_lock);
  }
}

TEST_F(SingleInstanceTest, ALeftOverSocketDoesNotBlockTheNextFirstInstance) {
  // What a killed instance leaves behind: its socket file, but no lock.
  auto killed = InstanceGuard::acquire(folders_, "app", nullptr);
  ASSERT_TRUE(killed.ok()) << killed.error();
  std::filesystem::path socket = sockets(*folders_.runtime).at(0);
  killed->reset();
  std::ofstream(socket) << "stale";

  int calls = 0;
  auto first = InstanceGuard::acquire(folders_, "app", [&calls] { ++calls; });
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_EQ((*first)->role(), Role::kFirst);
  EXPECT_EQ(launch_again(), Role::kHandedOver);
  EXPECT_EQ(calls, 1);

  // Once the first instance is gone, the next launch becomes the first.
  first->reset();
  auto next = InstanceGuard::acquire(folders_, "app", nullptr);
  ASSERT_TRUE(next.ok()) << next.error();
  EXPECT_EQ((*next)->role(), Role::kFirst);
}

// Without a socket (no safe runtime folder, or one where it cannot be
// made) later launches cannot bring the first instance forward, but its
// lock still keeps them from running beside it.
TEST_F(SingleInstanceTest, AFirstInstanceWithoutASocketKeepsTheLock) {
  struct Case {
    const char* what;
    std::optional<std::filesystem::path> runtime;
    std::string unreachable;  // how the reason begins
  };
  const Case cases[] = {
      {"no runtime folder", std::nullopt, "there is no safe folder for its socket"},
      {"a socket that cannot be made", root_ / "missing", "cannot listen on " + (root_ / "missing").string() + "/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto first = InstanceGuard::acquire({.config = folders_.config, .runtime = c.runtime}, "app", nullptr);
    ASSERT_TRUE(first.ok()) << first.error();
    EXPECT_EQ((*first)->role(), Role::kFirst);
    EXPECT_EQ((*first)->unreachable().rfind(c.unreachable, 0), 0u) << (*first)->unreachable();

    auto later = launch(folders_, 300ms);
    ASSERT_TRUE(later.ok()) << later.error();
    EXPECT_EQ((*later)->role(), Role::kBlocked);
    EXPECT_TRUE(sockets(*folders_.runtime).empty());
  }
  auto reachable = InstanceGuard::acquire(folders_, "app", nullptr);
  ASSERT_TRUE(reachable.ok()) << reachable.error();
  EXPECT_EQ((*reachable)->unreachable(), "");
}

// The system's calls, except that those on lock files in `folder` fail
// with `error`: opening them, or taking their lock.
LockCalls failing_in(const std::filesystem::path& folder, bool when_opening, int error) {
  LockCalls calls = LockCalls::system();
  auto fails = [folder, error](const std::filesystem::path& path) {
    if (path.parent_path() != folder) return false;
    errno = error;
    return true;
  };
  if (when_opening) {
    calls.open = [fails, open = calls.open](const std::filesystem::path& path) {
      return fails(path) ? -1 : open(path);
    };
  } else {
    calls.try_lock = [fails, lock = calls.try_lock](int fd, const std::filesystem::path& path) {
      return fails(path) ? -1 : lock(fd, path);
    };
  }
  return calls;
}

// Where the configuration folder's lock cannot be used, the lock is kept in
// the runtime folder, keyed by the configuration folder, and later launches
// on the same folders still hand over. A lock file that is a link is never
// followed.
TEST_F(SingleInstanceTest, WhereTheConfigurationFoldersLockFailsTheRuntimeFolderHoldsIt) {
  enum class Fault { kLink, kOtherUsersFile, kNoLockService, kFolderInTheWay };
  struct Case {
    const char* what;
    Fault fault;
    std::string problem;  // how the reason begins
  };
  const std::filesystem::path config_lock = folders_.config / "app.lock";
  const Case cases[] = {
      {"the lock file is a link", Fault::kLink,
       "cannot open " + config_lock.string() + ": Too many levels of symbolic links"},
      {"the lock file is another user's", Fault::kOtherUsersFile,
       "cannot open " + config_lock.string() + ": Permission denied"},
      {"the file system has no locks", Fault::kNoLockService,
       "cannot lock " + config_lock.string() + ": No locks available"},
      {"the configuration folder cannot be made", Fault::kFolderInTheWay,
       "cannot create " + folders_.config.string() + ": "},
  };
  const std::filesystem::path target = root_ / "target";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(folders_.config);
    std::filesystem::create_directory(folders_.config);
    LockCalls calls = LockCalls::system();
    switch (c.fault) {
      case Fault::kLink:
        std::ofstream(target) << "someone else's";
        std::filesystem::create_symlink(target, config_lock);
        break;
      case Fault::kOtherUsersFile:
        calls = failing_in(folders_.config, true, EACCES);
        break;
      case Fault::kNoLockService:
        calls = failing_in(folders_.config, false, ENOLCK);
        break;
      case Fault::kFolderInTheWay:
        std::filesystem::remove(folders_.config);
        std::ofstream(folders_.config) << "in the way";
        break;
    }

    int calls_back = 0;
    auto first = InstanceGuard::acquire(folders_, "app", [&calls_back] { ++calls_back; }, InstanceGuard::kPatience,
                                        calls);
    ASSERT_TRUE(first.ok()) << first.error();
    EXPECT_EQ((*first)->role(), Role::kFirst);
    EXPECT_EQ((*first)->config_lock_problem().rfind(c.problem, 0), 0u) << (*first)->config_lock_problem();
    EXPECT_EQ((*first)->lock_path().parent_path(), *folders_.runtime);
    EXPECT_EQ((*first)->unreachable(), "");

    EXPECT_EQ(launch_again(folders_, calls), Role::kHandedOver);
    EXPECT_EQ(calls_back, 1);
    EXPECT_EQ(sockets(*folders_.runtime).size(), 1u);
    if (c.fault == Fault::kLink) {
      EXPECT_TRUE(std::filesystem::is_symlink(config_lock));
      std::ifstream in(target);
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "someone else's");
    }
    first->reset();
    std::filesystem::remove_all(folders_.config);
  }
}

// Where neither the configuration folder's lock nor one in the runtime
// folder can be taken, nothing keeps a second instance away: the launch
// fails instead of starting unguarded.
TEST_F(SingleInstanceTest, WhereNoLockCanBeTakenTheLaunchFails) {
  const std::filesystem::path config_lock = folders_.config / "app.lock";
  struct Case {
    const char* what;
    bool runtime;
    bool no_locks_in_runtime;
    std::string error;  // how the error ends
  };
  const Case cases[] = {
      {"no runtime folder", false, false, "; and there is no safe runtime folder for a lock"},
      {"no locks in the runtime folder either", true, true, ": No locks available"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LockCalls calls = failing_in(folders_.config, false, ENOLCK);
    if (c.no_locks_in_runtime) {
      calls.try_lock = [](int, const std::filesystem::path&) {
        errno = ENOLCK;
        return -1;
      };
    }
    Folders folders{.config = folders_.config, .runtime = folders_.runtime};
    if (!c.runtime) folders.runtime.reset();
    auto guard = InstanceGuard::acquire(folders, "app", nullptr, InstanceGuard::kPatience, calls);
    ASSERT_FALSE(guard.ok());
    const std::string& error = guard.error();
    EXPECT_EQ(error.rfind("cannot lock " + config_lock.string() + ": No locks available; ", 0), 0u) << error;
    EXPECT_TRUE(error.ends_with(c.error)) << error;
  }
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
