// The script that gives the page invoke(), listen() and the rest; see bridge.js.
#pragma once

namespace shell {

extern const char* const kBridgeScript;

}  // namespace shell
