// Opens web addresses in the user's browser. Only https addresses are
// opened: anything else (file:, javascript:, custom schemes) could start a
// local program or reveal a file.
#pragma once

#include <string>
#include <string_view>

#include "platform/result.h"

namespace shell {

// An absolute https address with a host.
bool is_openable_url(std::string_view url);

// Hands the address to the system's default handler.
platform::Result<void, std::string> open_url(std::string_view url);

}  // namespace shell
