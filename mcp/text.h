// Text tests shared by the protocol loop and the tools.
#pragma once

#include <string_view>

namespace velloran_mcp {

// Whether valid UTF-8 text is empty or holds only Unicode white space
// (the White_Space property), so that trimming it would leave nothing.
bool is_blank(std::string_view utf8);

}  // namespace velloran_mcp
