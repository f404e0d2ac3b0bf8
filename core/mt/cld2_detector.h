// Language detection with CLD2 (Compact Language Detector 2).
#pragma once

#include "core/mt/detector.h"

namespace velloran_core::mt {

// Reports the language that CLD2 (with its own tables) finds for most of the
// text, with the share of the text in that language as the confidence. Where
// CLD2 confuses close languages, a second opinion decides between them:
// Hunspell dictionaries for Danish, Norwegian and Swedish, for Croatian,
// Serbian and Bosnian, for Bulgarian and Serbian and for Indonesian and
// Malay; libexttextcat's fingerprints for Zulu and the Bantu languages that
// CLD2 knows.
class Cld2Detector : public LanguageDetector {
 public:
  Cld2Detector();
  std::optional<Detection> detect(std::string_view text) const override;
};

}  // namespace velloran_core::mt
