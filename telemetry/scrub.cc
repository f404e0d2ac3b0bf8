/*
 * ScrubPlan turns the home, profile and user-name variables into at most eight fixed replacements
 * at load time, so that apply can rewrite text in place without allocating. scrub builds a fresh
 * plan for a single string, and cut_length shortens a text to a byte limit at a character
 * boundary.
 */
#include "telemetry/scrub.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/platform.h"
#include "platform/utf8.h"

namespace velloran_desktop::telemetry {

namespace {

// The variable's value when it is set, valid UTF-8 and longer than
// `min_length` bytes.
std::optional<std::string> usable(const char* name, std::size_t min_length) {
  auto value = platform::env(name);
  // The length floor skips very short values, such as HOME="/" (1 byte) or USER="al" (2 bytes).
  if (!value || value->size() <= min_length || !platform::is_valid_utf8(*value)) return std::nullopt;
  return value;
}

}  // namespace

void ScrubPlan::add(std::string_view from, std::string_view to) {
  if (count_ == kMaxSteps || from.size() > kMaxValue) return;
  Step& step = steps_[count_++];
  // `from` is copied because callers pass temporaries. `to` is kept only as a pointer, so it must
  // outlive the plan, as the string literals passed here do.
  std::memcpy(step.from, from.data(), from.size());
  step.from_length = from.size();
  step.to = to.data();
  step.to_length = to.size();
}

void ScrubPlan::load_environment() {
  count_ = 0;
  // Two folder variables and two name variables each add two steps, which fills at most kMaxSteps,
  // or 8.
  for (const char* folder_variable : {"USERPROFILE", "HOME"}) {
    if (auto folder = usable(folder_variable, 3)) {
      add(*folder, "~");
      std::string forward = *folder;
      // A backslashed folder is also matched with forward slashes: C:\Users\ann adds a second step
      // for C:/Users/ann.
      std::replace(forward.begin(), forward.end(), '\\', '/');
      add(forward, "~");
    }
  }
  for (const char* name_variable : {"USERNAME", "USER"}) {
    if (auto name = usable(name_variable, 2)) {
      // The slashes on both sides match only a whole path component. With USER=ann, "/srv/ann/x"
      // becomes "/srv/~/x", but "/srv/annex/" is left alone.
      add("\\" + *name + "\\", "\\~\\");
      add("/" + *name + "/", "/~/");
    }
  }
}

std::size_t ScrubPlan::apply(char* text, std::size_t length) const {
  // Steps run in order, and each one reads the previous step's output.
  for (std::size_t i = 0; i < count_; ++i) {
    const Step& step = steps_[i];
    // Writing never overtakes reading: each replacement is no longer than
    // the bytes it replaces.
    std::size_t read = 0, write = 0;
    while (read < length) {
      if (length - read >= step.from_length && std::memcmp(text + read, step.from, step.from_length) == 0) {
        std::memmove(text + write, step.to, step.to_length);
        write += step.to_length;
        read += step.from_length;
      } else {
        text[write++] = text[read++];
      }
    }
    length = write;
  }
  return length;
}

std::string scrub(std::string_view text) {
  // The plan holds a few pages of fixed buffers: keep it off the stack.
  auto plan = std::make_unique<ScrubPlan>();
  plan->load_environment();
  std::string out(text);
  out.resize(plan->apply(out.data(), out.size()));
  return out;
}

std::size_t cut_length(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text.size();
  // Steps back from the limit over UTF-8 continuation bytes (10xxxxxx). With limit 4 on "ab€" (5
  // bytes, € at bytes 2 to 4), end moves from 4 to 3 to 2, and the cut keeps "ab".
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return end;
}

}  // namespace velloran_desktop::telemetry
