// Test support for state that a process sets up once (a counter, a cache, a
// library's log): the test runs again in a process of its own, so it sees
// that state fresh however the test program is run, one test per process or
// all of them in one.
#pragma once

#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

extern char** environ;

namespace platform::testing {

// Call first in a test. In the test program's own run it starts the program
// again with only this test selected, waits for it, fails this test if that
// run failed (its output comes before this test's result) and returns true:
// the test then returns. In the new process it returns false and the test
// goes on.
inline bool ran_in_own_process() {
  constexpr const char* kVariable = "VELLORAN_TEST_OWN_PROCESS";
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string name = std::string(test->test_suite_name()) + "." + test->name();
  if (const char* running = ::getenv(kVariable); running != nullptr && name == running) return false;

  std::string filter = "--gtest_filter=" + name;
  char* argv[] = {const_cast<char*>("/proc/self/exe"), filter.data(), nullptr};
  std::string marker = std::string(kVariable) + "=" + name;
  std::vector<char*> envp;
  for (char** entry = environ; *entry != nullptr; ++entry) envp.push_back(*entry);
  envp.push_back(marker.data());
  envp.push_back(nullptr);
  std::fflush(stdout);
  pid_t pid = 0;
  int status = 0;
  const bool started = ::posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv, envp.data()) == 0;
  EXPECT_TRUE(started) << "the test program could not be started again";
  if (started) {
    EXPECT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << name << " failed in its own process";
  }
  return true;
}

}  // namespace platform::testing
