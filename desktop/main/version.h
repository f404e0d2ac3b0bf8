// The desktop program's own name and version; the update check compares
// against this version.
#pragma once

namespace velloran_desktop {

inline constexpr const char* kProductName = "Ardentic Translate";
inline constexpr const char* kVersion = "0.10.0";

}  // namespace velloran_desktop
