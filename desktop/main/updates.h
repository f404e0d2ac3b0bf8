// The update check: asks the vendor API server for the newest version and
// the oldest one still supported, and compares them with this program's.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/result.h"

namespace velloran_desktop::updates {

struct Version {
  std::uint64_t major = 0, minor = 0, patch = 0;
  auto operator<=>(const Version&) const = default;
};

// Three decimal numbers joined by dots, each optionally led by "+", white
// space around the whole trimmed; anything else is nothing.
std::optional<Version> semver(std::string_view text);

struct UpdateInfo {
  std::optional<std::string> latest;
  std::optional<std::string> url;
  std::optional<std::string> notes;
  bool updateAvailable = false;
  bool updateRequired = false;
};

nlohmann::ordered_json to_json(const UpdateInfo& info);

// Limits of one check, so that a stalled server cannot hold a thread.
struct Limits {
  std::chrono::milliseconds connect{10000};
  std::chrono::milliseconds total{30000};
  std::size_t max_body = 64 * 1024;
};

// base + "/api/updates/translate?platform=linux".
std::string manifest_url(std::string_view base);

// Fetches the manifest at `url` and compares it with `current`. The errors
// are the texts the frontend receives.
platform::Result<UpdateInfo, std::string> check(const std::string& url, std::string_view current,
                                                const Limits& limits = {});

}  // namespace velloran_desktop::updates
