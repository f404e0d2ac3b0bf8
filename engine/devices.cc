/*
 * Picks a device index for a backend in one pass over the list, keeping the index of the best
 * device seen so far.
 */
#include "engine/devices.h"

#include <tuple>

#include "platform/text.h"

namespace velloran_llm {

std::optional<std::size_t> choose_device(const std::vector<DeviceInfo>& devices,
                                         std::string_view backend) {
  std::optional<std::size_t> best;
  for (std::size_t i = 0; i < devices.size(); ++i) {
    const DeviceInfo& d = devices[i];
    if (!platform::equals_ignoring_ascii_case(d.backend, backend)) continue;
    if (best) {
      const DeviceInfo& b = devices[*best];
      // Tuples compare in order: a discrete device (!integrated true) beats any integrated one,
      // then memory decides; an equal pair falls through and replaces the best, so the later one
      // wins.
      if (std::make_tuple(!d.integrated, d.memory) < std::make_tuple(!b.integrated, b.memory)) continue;
    }
    best = i;
  }
  return best;
}

}  // namespace velloran_llm
