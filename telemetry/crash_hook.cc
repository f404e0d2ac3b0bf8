#include "telemetry/crash_hook.h"

#include <backtrace.h>
#include <cxxabi.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "platform/platform.h"
#include "telemetry/check.h"
#include "telemetry/crash_report.h"
#include "telemetry/fixed_text.h"
#include "telemetry/process_state.h"
#include "telemetry/scrub.h"
#include "telemetry/thread_name.h"

namespace velloran_desktop::telemetry {

namespace {

// Everything the hook needs is prepared before any crash: the buffers are
// static, the scrub plan and the report's path are filled in at start, and
// libbacktrace has read the program's debug information once already.
constexpr std::size_t kMaxPath = 4096;
constexpr int kMaxFrames = 64;
constexpr unsigned kHookSeconds = 5;

backtrace_state* g_backtrace = nullptr;
ScrubPlan g_scrub;
char g_folder[kMaxPath];
char g_report_path[kMaxPath + 32];
char g_temporary_path[kMaxPath + 64];
std::atomic<bool> g_paths_ready{false};

// Taken by the first crash of the process; any later one only chains on.
std::atomic<bool> g_crash_taken{false};
static_assert(std::atomic<bool>::is_always_lock_free);

char g_message[3 * 8192];
char g_frames[32768];
char g_backtrace_text[3 * 32768];
// Escaping at most sextuples a byte.
char g_report[6 * (kMaxMessageBytes + kMaxBacktraceBytes + kMaxPath + 64) + 64];

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
struct sigaction g_previous[std::size(kFatalSignals)];
std::terminate_handler g_previous_terminate = nullptr;

struct ThreadName {
  char text[32];
  bool set;
};
[[gnu::tls_model("initial-exec")]] thread_local ThreadName t_name = {{}, false};

bool is_main_thread() { return syscall(SYS_gettid) == getpid(); }

std::string_view thread_name() {
  if (t_name.set) return t_name.text;
  return is_main_thread() ? "main" : "unnamed";
}

const char* signal_name(int sig) {
  switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
  }
  return "signal";
}

const char* signal_meaning(int sig) {
  switch (sig) {
    case SIGSEGV: return "segmentation fault";
    case SIGBUS: return "bus error";
    case SIGILL: return "illegal instruction";
    case SIGFPE: return "arithmetic error";
    case SIGABRT: return "aborted";
  }
  return "fatal signal";
}

struct FrameSink {
  FixedText* text;
  int frames;
  bool demangle;
};

void append_function(FrameSink* sink, const char* function) {
  if (!function) {
    sink->text->append("??");
    return;
  }
  if (sink->demangle) {
    int status = 0;
    char* readable = abi::__cxa_demangle(function, nullptr, nullptr, &status);
    if (status == 0 && readable) {
      sink->text->append(readable);
      std::free(readable);
      return;
    }
  }
  sink->text->append(function);
}

void on_backtrace_error(void*, const char*, int) {}

// A frame in a library without debug information still has its symbol.
void on_symbol(void* data, uintptr_t, const char* symbol, uintptr_t, uintptr_t) {
  *static_cast<const char**>(data) = symbol;
}

int on_frame(void* data, uintptr_t pc, const char* filename, int lineno, const char* function) {
  auto* sink = static_cast<FrameSink*>(data);
  if (pc == static_cast<uintptr_t>(-1)) return 0;  // the end marker of some unwinders
  if (!function) backtrace_syminfo(g_backtrace, pc, on_symbol, on_backtrace_error, &function);
  FixedText& text = *sink->text;
  text.append_decimal(static_cast<uint64_t>(sink->frames));
  text.append(": ");
  text.append_hex(pc);
  text.append(' ');
  append_function(sink, function);
  if (filename) {
    text.append(" at ");
    text.append(filename);
    text.append(':');
    text.append_decimal(static_cast<uint64_t>(lineno > 0 ? lineno : 0));
  }
  text.append('\n');
  return ++sink->frames >= kMaxFrames ? 1 : 0;
}

// mkdir for every folder on the way to g_folder.
void make_folders() {
  char path[kMaxPath];
  std::size_t length = std::strlen(g_folder);
  std::memcpy(path, g_folder, length + 1);
  for (std::size_t i = 1; i <= length; ++i) {
    if (path[i] == '/' || path[i] == '\0') {
      char saved = path[i];
      path[i] = '\0';
      mkdir(path, 0777);
      path[i] = saved;
    }
  }
}

bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Stores the report unless one is pending. The file appears whole or not at
// all: it is written under a temporary name and linked into place, which
// fails when a report is already there.
void store_report(std::string_view raw_message, std::string_view location, bool demangle) {
  if (!g_enabled.load() || !g_paths_ready.load(std::memory_order_acquire)) return;
  if (access(g_report_path, F_OK) == 0) return;

  FixedText message(g_message, sizeof g_message);
  message.append_repaired(raw_message);
  message.resize(g_scrub.apply(message.data(), message.size()));
  message.resize(cut_length(message.view(), kMaxMessageBytes));

  FixedText frames(g_frames, sizeof g_frames);
  if (g_backtrace) {
    FrameSink sink{&frames, 0, demangle};
    backtrace_full(g_backtrace, 2, on_frame, on_backtrace_error, &sink);
  }
  FixedText backtrace(g_backtrace_text, sizeof g_backtrace_text);
  backtrace.append_repaired(frames.view());
  backtrace.resize(g_scrub.apply(backtrace.data(), backtrace.size()));
  backtrace.resize(cut_length(backtrace.view(), kMaxBacktraceBytes));

  FixedText report(g_report, sizeof g_report);
  report.append("{\"message\":");
  report.append_json_string(message.view());
  report.append(",\"location\":");
  report.append_json_string(location);
  report.append(",\"thread\":");
  report.append_json_string(thread_name());
  report.append(",\"backtrace\":");
  report.append_json_string(backtrace.view());
  report.append('}');

  make_folders();
  int fd = open(g_temporary_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return;
  bool written = write_all(fd, report.data(), report.size());
  close(fd);
  if (written) link(g_temporary_path, g_report_path);
  unlink(g_temporary_path);
}

void chain_signal(int sig, siginfo_t* info, void* context) {
  std::size_t i = 0;
  while (kFatalSignals[i] != sig) ++i;
  const struct sigaction& previous = g_previous[i];
  if (previous.sa_flags & SA_SIGINFO) {
    previous.sa_sigaction(sig, info, context);
  } else if (previous.sa_handler == SIG_DFL) {
    // The signal is blocked while this handler runs: the raised one is
    // delivered, with the default action, as soon as the handler returns.
    // A fault that the hardware raised comes back the same way.
    struct sigaction default_action = {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    sigaction(sig, &default_action, nullptr);
    raise(sig);
  } else if (previous.sa_handler != SIG_IGN) {
    previous.sa_handler(sig);
  }
}

void on_fatal_signal(int sig, siginfo_t* info, void* context) {
  int saved_errno = errno;
  if (!g_crash_taken.exchange(true)) {
    // The hook's time is bounded: should it hang (a lock held by the
    // crashed code, say), the alarm ends the process.
    struct sigaction alarm_action;
    bool bounded = sigaction(SIGALRM, nullptr, &alarm_action) == 0 && !(alarm_action.sa_flags & SA_SIGINFO) &&
                   alarm_action.sa_handler == SIG_DFL;
    if (bounded) alarm(kHookSeconds);
    char text[128];
    FixedText message(text, sizeof text);
    message.append("fatal signal ");
    message.append(signal_name(sig));
    message.append(" (");
    message.append(signal_meaning(sig));
    message.append(")");
    if (info && sig != SIGABRT) {
      message.append(" at address ");
      message.append_hex(reinterpret_cast<uintptr_t>(info->si_addr));
    }
    char where[32];
    FixedText location(where, sizeof where);
    location.append("signal ");
    location.append(signal_name(sig));
    store_report(message.view(), location.view(), false);
    if (bounded) alarm(0);
  }
  chain_signal(sig, info, context);
  errno = saved_errno;
}

std::string exception_message() {
  std::exception_ptr current = std::current_exception();
  if (!current) return "terminate called without an active exception";
  try {
    std::rethrow_exception(current);
  } catch (const std::exception& e) {
    return e.what();
  } catch (const std::string& text) {
    return text;
  } catch (const char* text) {
    return text ? text : "non-string panic payload";
  } catch (...) {
  }
  return "non-string panic payload";
}

void on_terminate() {
  if (!g_crash_taken.exchange(true)) store_report(exception_message(), "uncaught exception", true);
  if (g_previous_terminate) g_previous_terminate();
  std::abort();
}

struct AltStack {
  void* memory = nullptr;
  std::size_t size = 0;
  ~AltStack() {
    if (!memory) return;
    stack_t off = {};
    off.ss_flags = SS_DISABLE;
    sigaltstack(&off, nullptr);
    munmap(memory, size);
  }
};
thread_local AltStack t_alt_stack;

// Gives the calling thread a stack of its own for the signal handler, so a
// report can be written after a stack overflow.
void give_alternate_stack() {
  stack_t current;
  if (t_alt_stack.memory || (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE))) return;
  std::size_t size = 256 * 1024;
  void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (memory == MAP_FAILED) return;
  stack_t stack = {};
  stack.ss_sp = memory;
  stack.ss_size = size;
  if (sigaltstack(&stack, nullptr) != 0) {
    munmap(memory, size);
    return;
  }
  t_alt_stack.memory = memory;
  t_alt_stack.size = size;
}

// Reads the debug information of the program and its loaded libraries, so
// that a crash's backtrace names functions, files and lines without doing
// that work inside a signal handler. It takes a few hundred milliseconds, so
// a thread of its own does it, off the program's start-up path.
void read_debug_information() {
  enter_thread("crash-prep");
  char scratch[1024];
  FixedText text(scratch, sizeof scratch);
  FrameSink sink{&text, 0, false};
  backtrace_full(g_backtrace, 0, on_frame, on_backtrace_error, &sink);
}

}  // namespace

void install_crash_hook() {
  static std::once_flag once;
  std::call_once(once, [] {
    g_scrub.load_environment();
    g_backtrace = backtrace_create_state(nullptr, 1, on_backtrace_error, nullptr);
    if (g_backtrace) {
      try {
        std::thread(read_debug_information).detach();
      } catch (const std::system_error&) {
        // The first crash reads it instead.
      }
    }
    give_alternate_stack();
    g_previous_terminate = std::set_terminate(on_terminate);
    struct sigaction action = {};
    action.sa_sigaction = on_fatal_signal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int sig : kFatalSignals) sigaddset(&action.sa_mask, sig);
    for (std::size_t i = 0; i < std::size(kFatalSignals); ++i) sigaction(kFatalSignals[i], &action, &g_previous[i]);
  });
}

void set_crash_folder(const std::filesystem::path& folder) {
  std::string text = folder.string();
  if (text.empty() || text.size() >= kMaxPath) return;
  std::memcpy(g_folder, text.c_str(), text.size() + 1);
  std::string report = (folder / "crash-pending.json").string();
  std::memcpy(g_report_path, report.c_str(), report.size() + 1);
  std::string temporary = report + ".tmp-" + std::to_string(getpid());
  std::memcpy(g_temporary_path, temporary.c_str(), temporary.size() + 1);
  g_paths_ready.store(true, std::memory_order_release);
}

void enter_thread(std::string_view name) {
  std::size_t length = name.size() < sizeof t_name.text - 1 ? name.size() : sizeof t_name.text - 1;
  length = cut_length(name, length);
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

void check_failed(const char* condition, std::source_location where) {
  std::string location = std::string(where.file_name()) + ":" + std::to_string(where.line()) + ":" +
                         std::to_string(where.column());
  if (!g_crash_taken.exchange(true)) store_report(std::string("check failed: ") + condition, location, true);
  std::fprintf(stderr, "%s: check failed: %s\n", location.c_str(), condition);
  std::fflush(stderr);
  std::abort();
}

}  // namespace velloran_desktop::telemetry
