// Cutting a text file into lines.
#pragma once

#include <string_view>
#include <vector>

namespace velloran_core::doc {

// The lines of a text: cut at each "\n", a "\r" just before it dropped; a
// final "\n" leaves no empty line behind it.
std::vector<std::string_view> split_lines(std::string_view text);

}  // namespace velloran_core::doc
