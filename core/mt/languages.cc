/*
 * Finds a language's English name by a linear scan over LANGUAGES.
 */
#include "core/mt/languages.h"

namespace velloran_core::mt {

std::optional<std::string_view> language_name(std::string_view code) {
  for (const Language& language : LANGUAGES) {
    if (language.code == code) return language.name;
  }
  return std::nullopt;
}

}  // namespace velloran_core::mt
