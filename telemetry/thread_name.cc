/*
 * Keeps each thread's chosen name in a fixed thread-local buffer, so a signal handler can read it
 * without allocating, and also gives the system thread name a shorter copy. enter_thread must run
 * on the thread itself; until it does, current_thread_name falls back to "main" or "unnamed".
 */
#include "telemetry/thread_name.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "telemetry/alternate_stack.h"
#include "telemetry/scrub.h"

namespace velloran_desktop::telemetry {

namespace {

struct ThreadName {
  char text[32];
  bool set;
};
// initial-exec: reading it in a signal handler never allocates.
[[gnu::tls_model("initial-exec")]] thread_local ThreadName t_name = {{}, false};

// On Linux the main thread's kernel thread id equals the process id.
bool is_main_thread() { return syscall(SYS_gettid) == getpid(); }

}  // namespace

void enter_thread(std::string_view name) {
  std::size_t length = cut_length(name, std::min(name.size(), sizeof t_name.text - 1));
  std::memcpy(t_name.text, name.data(), length);
  t_name.text[length] = '\0';
  t_name.set = true;
  char system_name[16];
  std::size_t system_length = cut_length(name, std::min<std::size_t>(name.size(), 15));
  std::memcpy(system_name, name.data(), system_length);
  system_name[system_length] = '\0';
  pthread_setname_np(pthread_self(), system_name);
  give_alternate_stack();
}

std::string_view current_thread_name() {
  if (t_name.set) return t_name.text;
  return is_main_thread() ? "main" : "unnamed";
}

}  // namespace velloran_desktop::telemetry
