// What reaches the model and what is accepted from it.
#pragma once

#include <string>
#include <string_view>

namespace velloran_core::mt {

// True when the text needs no translation and is copied as it is: blank,
// without a single letter, or a lone web or e-mail address.
bool passthrough(std::string_view text);

// The model's answer without the wrappings chat models put around it: an
// empty thought channel, leading rule lines and enclosing double quotes.
std::string clean_output(std::string_view source, std::string_view answer);

// True when a cleaned answer can be a translation of `source`: not empty, of
// a plausible length, and keeping every web address, e-mail address and
// placeholder in curly braces of the source.
bool validate(std::string_view source, std::string_view answer);

}  // namespace velloran_core::mt
