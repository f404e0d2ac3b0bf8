#include "engine/devices.h"

#include <tuple>

namespace velloran_llm {
namespace {

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

std::optional<std::size_t> choose_device(const std::vector<DeviceInfo>& devices,
                                         std::string_view backend) {
  std::optional<std::size_t> best;
  for (std::size_t i = 0; i < devices.size(); ++i) {
    const DeviceInfo& d = devices[i];
    if (!equals_ignoring_ascii_case(d.backend, backend)) continue;
    if (best) {
      const DeviceInfo& b = devices[*best];
      if (std::make_tuple(!d.integrated, d.memory) < std::make_tuple(!b.integrated, b.memory)) continue;
    }
    best = i;
  }
  return best;
}

}  // namespace velloran_llm
