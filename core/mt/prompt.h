// The prompt that a model of each family translates from.
#pragma once

#include <string>
#include <string_view>

#include "core/mt/detector.h"
#include "core/mt/options.h"

namespace velloran_core::mt {

// The complete prompt for translating `text` with `options`. The detector
// is asked only by the TranslateGemma family when no source is set.
std::string build_prompt(const TranslateOptions& options, std::string_view text,
                         const LanguageDetector& detector = default_detector());

}  // namespace velloran_core::mt
