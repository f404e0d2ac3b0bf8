// The marker that records that the first-run setup wizard was completed: the
// file "onboarded" in the app configuration folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/result.h"

namespace velloran_desktop::onboarding {

// The marker's path, or nothing when there is no app configuration folder.
std::optional<std::filesystem::path> marker();

// Whether the user counts as onboarded: the marker exists (links followed),
// or there is no configuration folder, so that the wizard never opens then.
bool onboarded();

// true writes "1" to the marker, creating its folders; false removes it,
// ignoring every error. Fails with "no config directory" or the operating
// system's text.
platform::Result<void, std::string> set_onboarded(bool on);

}  // namespace velloran_desktop::onboarding
