// Identifiers made from the operating system's random source.
#pragma once

#include <cstddef>
#include <string>

namespace velloran_desktop::telemetry {

// `bytes` random bytes, each as two lower-case hexadecimal digits.
std::string random_hex(std::size_t bytes);

}  // namespace velloran_desktop::telemetry
