// Language detection with CLD2 (Compact Language Detector 2).
#pragma once

#include <memory>
#include <string>

#include "core/mt/detector.h"

namespace velloran_core::mt {

class DictionaryCache;

// Reports the language that CLD2 (with its own tables) finds for most of the
// text, with the share of the text in that language as the confidence. Where
// CLD2 confuses close languages, a second opinion decides between them:
// Hunspell dictionaries for Danish, Norwegian and Swedish, for Croatian,
// Serbian and Bosnian, for Bulgarian and Serbian and for Indonesian and
// Malay; libexttextcat's fingerprints for Zulu and the Bantu languages that
// CLD2 knows. An English answer for a text whose words are mostly unknown
// to the English dictionary is asked again of CLD2 without the words that
// the dictionary knows.
class Cld2Detector : public LanguageDetector {
 public:
  // Hunspell dictionaries come from the system's folder, or from
  // `dictionary_folder`; a close group with a dictionary missing keeps
  // CLD2's answer, and so does English without its dictionary.
  Cld2Detector();
  explicit Cld2Detector(std::string dictionary_folder);
  ~Cld2Detector() override;
  Cld2Detector(const Cld2Detector&) = delete;
  Cld2Detector& operator=(const Cld2Detector&) = delete;

  std::optional<Detection> detect(std::string_view text) const override;

 private:
  std::unique_ptr<DictionaryCache> dictionaries_;
};

}  // namespace velloran_core::mt
