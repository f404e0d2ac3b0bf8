// The machine's processor name and memory, which the model tiers are rated
// against.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace velloran_desktop::gpu {

struct Hardware {
  std::optional<std::string> name;  // the processor as the system names it
  std::uint64_t vramMb = 0;         // always 0 unless TRANSLATE_FAKE_VRAM_MB says otherwise
  std::uint64_t ramMb = 0;          // MiB, rounded down; 0 when not known

  bool operator==(const Hardware&) const = default;
};

// {"name", "vramMb", "ramMb"} in that order; name null when absent.
nlohmann::ordered_json to_json(const Hardware& hardware);

// The processor name from the first "model name" line of a cpuinfo file and
// the memory from the MemTotal line of a meminfo file. Never fails: a file
// that cannot be read or a line that does not parse leaves that value empty.
Hardware probe(const std::filesystem::path& cpuinfo, const std::filesystem::path& meminfo);

// probe() on /proc/cpuinfo and /proc/meminfo.
Hardware probe();

// The variable's value as an unsigned 64-bit decimal number with an optional
// leading "+", taken without trimming; nothing when unset or anything else.
std::optional<std::uint64_t> fake_override(const char* variable);

// The probe with TRANSLATE_FAKE_VRAM_MB (0 also clears the name) and
// TRANSLATE_FAKE_RAM_MB applied, computed afresh on every call.
Hardware probe_with_overrides();

// probe_with_overrides() computed on the first call and shared by every
// caller afterwards.
const Hardware& hardware();

}  // namespace velloran_desktop::gpu
