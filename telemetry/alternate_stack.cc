/*
 * Gives each thread that asks a 256 KiB mmap'd signal stack, owned by a thread_local whose
 * destructor runs at thread exit. It disables the stack before unmapping it, so no signal lands on
 * freed memory.
 */
#include "telemetry/alternate_stack.h"

#include <signal.h>
#include <sys/mman.h>

#include <cstddef>

namespace velloran_desktop::telemetry {

namespace {

constexpr std::size_t kStackBytes = 256 * 1024;

struct AltStack {
  void* memory = nullptr;
  ~AltStack() {
    if (!memory) return;
    stack_t off = {};
    off.ss_flags = SS_DISABLE;
    sigaltstack(&off, nullptr);
    munmap(memory, kStackBytes);
  }
};
thread_local AltStack t_alt_stack;

}  // namespace

void give_alternate_stack() {
  stack_t current;
  // Skips when this thread already got a stack here, or when sigaltstack reports an enabled stack
  // installed by other code.
  if (t_alt_stack.memory || (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE))) return;
  void* memory = mmap(nullptr, kStackBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (memory == MAP_FAILED) return;
  stack_t stack = {};
  stack.ss_sp = memory;
  stack.ss_size = kStackBytes;
  if (sigaltstack(&stack, nullptr) != 0) {
    munmap(memory, kStackBytes);
    return;
  }
  t_alt_stack.memory = memory;
}

}  // namespace velloran_desktop::telemetry
