// The language detector behind source-language detection.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velloran_core::mt {

struct Detection {
  std::string language;  // ISO 639-3 code of the most likely language ("eng", "cmn", "nob")
  float confidence = 0;  // 0 (none) to 1 (certain)
};

class LanguageDetector {
 public:
  virtual ~LanguageDetector() = default;
  // The most likely language of `text`, or nothing when the detector has no
  // opinion. Safe to call from any thread.
  virtual std::optional<Detection> detect(std::string_view text) const = 0;
};

// The detector used unless a caller passes its own (CLD2 with a second opinion on close languages).
const LanguageDetector& default_detector();

}  // namespace velloran_core::mt
