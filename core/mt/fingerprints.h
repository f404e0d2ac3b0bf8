// Language fingerprints of libexttextcat: ranked lists of the commonest
// character n-grams of a language. They serve as a second opinion where
// CLD2's tables confuse closely related languages.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velloran_core::mt {

class Fingerprints {
 public:
  // Reads "<folder>/<name>.lm" for each name. A fingerprint that cannot be
  // read is left out, so closest() never names it.
  Fingerprints(const std::string& folder, const std::vector<std::string>& names);
  ~Fingerprints();
  Fingerprints(const Fingerprints&) = delete;
  Fingerprints& operator=(const Fingerprints&) = delete;

  // Of the given names, the one whose fingerprint is closest to that of
  // `text`; nothing when none of them was read or the text has no n-grams.
  // Safe to call from any thread.
  std::optional<std::string> closest(std::string_view text,
                                     const std::vector<std::string>& names) const;

 private:
  struct Entry;
  std::vector<Entry> entries_;
};

}  // namespace velloran_core::mt
