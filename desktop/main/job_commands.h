// The pure rules of the job commands, exposed for their tests.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velloran_desktop {

// The lower-cased extension of the path's last component (trailing "/" and
// "." components ignored, so "a.docx/." is a.docx): the text after its last
// dot, empty when there is none, when the dot opens the name (".docx") or
// the component is "..". Bytes that are not UTF-8 become U+FFFD; every
// letter is lower-cased, not only ASCII ones.
std::string file_extension(std::string_view path);

// TRANSLATE_AUTODROP split at ";", each piece trimmed, empty pieces dropped;
// nothing when it is unset or not UTF-8.
std::vector<std::string> autodrop_paths();

}  // namespace velloran_desktop
