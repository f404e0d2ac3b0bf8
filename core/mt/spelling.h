// Hunspell spelling dictionaries as a second opinion on close languages:
// how many of a text's words a language's dictionary knows.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

class Hunspell;

namespace velloran_core::mt {

class SpellingDictionary {
 public:
  // Reads "<folder>/<name>.aff" and "<folder>/<name>.dic". A dictionary
  // that cannot be read is not loaded().
  SpellingDictionary(const std::string& folder, const std::string& name);
  ~SpellingDictionary();
  SpellingDictionary(const SpellingDictionary&) = delete;
  SpellingDictionary& operator=(const SpellingDictionary&) = delete;

  bool loaded() const { return hunspell_ != nullptr; }

  // The share (0 to 1) of the text's first 64 words that the dictionary
  // knows; 0 when it has no words. Words are runs of two to eight letters;
  // runs in capitals only or with a capital inside (acronyms, names of
  // commands and identifiers) say nothing about the language and are
  // skipped. Once the share is sure to fall below `floor`, the remaining
  // words are not looked up and some share below `floor` is returned. Safe
  // to call from any thread.
  double known_share(std::string_view text, double floor = 0) const;

  // The words that known_share counts, in their order, and those of them
  // that the dictionary does not know.
  struct Unknown {
    std::size_t counted = 0;
    std::vector<std::string> words;
  };
  Unknown unknown_words(std::string_view text) const;

 private:
  bool knows(const std::string& utf8_word) const;

  std::unique_ptr<Hunspell> hunspell_;
  // From UTF-8 to the encoding of the dictionary's words, when that is not
  // UTF-8 (an iconv_t).
  void* converter_ = nullptr;
  // Hunspell and iconv keep state while they work on a word.
  mutable std::mutex mutex_;
};

}  // namespace velloran_core::mt
