/*
 * Reads the processor name and the total memory from cpuinfo and meminfo style files, applies the
 * TRANSLATE_FAKE_* environment overrides, and keeps one result per process. probe parses the
 * files, probe_with_overrides applies the variables on top of that result, and hardware() stores
 * the first result in a function-local static. C++ initialises that static once, even when several
 * threads make the first call together.
 */
#include "desktop/gpu/hardware.h"

#include <fstream>
#include <string_view>

#include "platform/platform.h"
#include "platform/text.h"
#include "platform/utf8.h"

namespace velloran_desktop::gpu {
namespace {

constexpr std::uint64_t kKibPerMib = 1024;

// An unsigned 64-bit decimal number with an optional leading "+", the whole text.
std::optional<std::uint64_t> parse_unsigned(std::string_view text) {
  // Only one leading "+" is removed, so "++1" still fails to parse.
  if (text.starts_with('+')) text.remove_prefix(1);
  return platform::parse_decimal(text);
}

// The value of the first "<key> : value" line whose key is exactly `key`
// (blanks around the key and the value removed).
std::optional<std::string> first_value(const std::filesystem::path& file, std::string_view key) {
  std::ifstream in(file);
  std::string line;
  // A file that cannot be opened makes getline fail at once and gives nullopt.
  while (std::getline(in, line)) {
    // Splits at the first colon only, so a value may contain further colons.
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    const std::string_view name = platform::trim(std::string_view(line).substr(0, colon));
    if (name != key) continue;
    return std::string(platform::trim(std::string_view(line).substr(colon + 1)));
  }
  return std::nullopt;
}

std::optional<std::string> processor_name(const std::filesystem::path& cpuinfo) {
  auto value = first_value(cpuinfo, "model name");
  // An empty value or one that is not UTF-8 leaves the name absent.
  if (!value || value->empty() || !platform::is_valid_utf8(*value)) return std::nullopt;
  return value;
}

// "MemTotal:  24523456 kB" in MiB, rounded down; 0 when it does not parse.
std::uint64_t memory_mb(const std::filesystem::path& meminfo) {
  auto value = first_value(meminfo, "MemTotal");
  // Requires the exact " kB" suffix. For example, "24523456 kB" trims to 24523456, and 24523456 /
  // 1024 = 23948 MiB, rounded down.
  if (!value || !value->ends_with(" kB")) return 0;
  auto kib = parse_unsigned(platform::trim(std::string_view(*value).substr(0, value->size() - 3)));
  // A number that does not parse, such as a negative one, gives 0.
  return kib ? *kib / kKibPerMib : 0;
}

}  // namespace

nlohmann::ordered_json to_json(const Hardware& hardware) {
  // An absent name becomes JSON null; the keys stay in the order given.
  return {{"name", hardware.name ? nlohmann::ordered_json(*hardware.name) : nlohmann::ordered_json()},
          {"vramMb", hardware.vramMb},
          {"ramMb", hardware.ramMb}};
}

Hardware probe(const std::filesystem::path& cpuinfo, const std::filesystem::path& meminfo) {
  // The file probe always reports 0 for video memory.
  return {processor_name(cpuinfo), 0, memory_mb(meminfo)};
}

Hardware probe() { return probe("/proc/cpuinfo", "/proc/meminfo"); }

std::optional<std::uint64_t> fake_override(const char* variable) {
  auto value = platform::env(variable);
  if (!value || !platform::is_valid_utf8(*value)) return std::nullopt;
  return parse_unsigned(*value);
}

Hardware probe_with_overrides() {
  Hardware h = probe();
  if (auto vram = fake_override("TRANSLATE_FAKE_VRAM_MB")) {
    h.vramMb = *vram;
    // A nonzero video memory override keeps the processor name; 0 clears it.
    if (*vram == 0) h.name.reset();
  }
  if (auto ram = fake_override("TRANSLATE_FAKE_RAM_MB")) h.ramMb = *ram;
  return h;
}

const Hardware& hardware() {
  // Initialised once on the first call; later changes to the variables are never seen.
  static const Hardware shared = probe_with_overrides();
  return shared;
}

}  // namespace velloran_desktop::gpu
