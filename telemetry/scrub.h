// Scrubbing of crash texts: the user's home and profile folders become "~"
// and a path component equal to the user name becomes "~".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velloran_desktop::telemetry {

// The replacements, in the order they apply, taken from USERPROFILE, HOME,
// USERNAME and USER. Built once; applying it allocates nothing, so the
// crash hook can use it inside a signal handler.
class ScrubPlan {
 public:
  // Reads the four variables; replaces any earlier plan.
  void load_environment();

  // Scrubs text[0, length) in place and returns the new length (never
  // longer: every replacement is shorter than what it replaces).
  std::size_t apply(char* text, std::size_t length) const;

 private:
  static constexpr std::size_t kMaxValue = 4100;  // longer values are skipped
  static constexpr std::size_t kMaxSteps = 8;
  struct Step {
    char from[kMaxValue];
    std::size_t from_length;
    const char* to;
    std::size_t to_length;
  };

  void add(std::string_view from, std::string_view to);

  Step steps_[kMaxSteps];
  std::size_t count_ = 0;
};

// Scrubs with the environment as it is now.
std::string scrub(std::string_view text);

// The length of the longest prefix of `text` (valid UTF-8) that has at most
// `limit` bytes and ends at a character boundary.
std::size_t cut_length(std::string_view text, std::size_t limit);

}  // namespace velloran_desktop::telemetry
