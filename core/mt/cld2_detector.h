// Language detection with CLD2 (Compact Language Detector 2).
#pragma once

#include "core/mt/detector.h"

namespace velloran_core::mt {

// Reports the language that CLD2 finds for most of the text, with the share
// of the text in that language as the confidence. An answer that CLD2 itself
// marks as unreliable counts as no opinion.
class Cld2Detector : public LanguageDetector {
 public:
  std::optional<Detection> detect(std::string_view text) const override;
};

}  // namespace velloran_core::mt
