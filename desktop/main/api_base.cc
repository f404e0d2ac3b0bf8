/*
 * Returns the environment's API base on each call when it is set and valid UTF-8, else the
 * built-in constant.
 */
#include "desktop/main/api_base.h"

#include "platform/platform.h"
#include "platform/utf8.h"

namespace velloran_desktop {

namespace {
constexpr const char* kBuiltInApiBase = "https://api.ardentic.com";
}

std::string api_base() {
  if (auto value = platform::env("ARDENTIC_API_BASE"); value && platform::is_valid_utf8(*value)) {
    return *value;
  }
  return kBuiltInApiBase;
}

}  // namespace velloran_desktop
