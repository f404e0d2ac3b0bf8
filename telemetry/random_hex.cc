/*
 * Turns bytes from getrandom into lower-case hex: 16 bytes give 32 digits, and the byte 0xA7 gives
 * "a7".
 */
#include "telemetry/random_hex.h"

#include <sys/random.h>

#include <cerrno>
#include <random>
#include <vector>

namespace velloran_desktop::telemetry {

std::string random_hex(std::size_t bytes) {
  std::vector<unsigned char> raw(bytes);
  std::size_t filled = 0;
  while (filled < bytes) {
    ssize_t n = getrandom(raw.data() + filled, bytes - filled, 0);
    // An interrupted call is retried. Any other error, or a zero return, leaves the remaining
    // bytes to random_device.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    filled += static_cast<std::size_t>(n);
  }
  if (filled < bytes) {
    // getrandom is missing only on very old kernels; random_device still
    // reads the system's source there.
    std::random_device device;
    // Only the low byte of each random_device result is kept.
    for (; filled < bytes; ++filled) raw[filled] = static_cast<unsigned char>(device());
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes * 2);
  for (unsigned char b : raw) {
    hex += kDigits[b >> 4];
    hex += kDigits[b & 0xF];
  }
  return hex;
}

}  // namespace velloran_desktop::telemetry
