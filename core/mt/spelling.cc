#include "core/mt/spelling.h"

#include <hunspell.hxx>
#include <iconv.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

namespace velloran_core::mt {
namespace {

// Longer words are left out: Hunspell can take milliseconds to take a long
// compound apart, and the shorter words tell close languages apart as well.
constexpr int kMaxLetters = 8;
// A long text (a document's detection sample) is judged on its first words,
// so that it costs no more than a few sentences.
constexpr std::size_t kMaxWords = 64;

// Words of the text that tell something about its language (see known_share).
std::vector<std::string> telling_words(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  int letters = 0;
  int capitals = 0;
  bool capital_inside = false;
  auto end_word = [&] {
    if (letters >= 2 && letters <= kMaxLetters && capitals < letters && !capital_inside) {
      words.push_back(word);
    }
    word.clear();
    letters = 0;
    capitals = 0;
    capital_inside = false;
  };
  const auto size = static_cast<int32_t>(text.size());
  for (int32_t pos = 0; pos < size && words.size() < kMaxWords;) {
    const int32_t start = pos;
    UChar32 c;
    U8_NEXT(text.data(), pos, size, c);
    if (c < 0 || !u_isalpha(c)) {
      end_word();
      continue;
    }
    if (u_isupper(c)) {
      ++capitals;
      if (letters > 0) capital_inside = true;
    }
    ++letters;
    word.append(text.substr(start, pos - start));
  }
  end_word();
  return words;
}

// The word in the converter's encoding; nothing when it has a character
// that the encoding cannot hold (such a word is unknown to the dictionary).
std::optional<std::string> encode(const std::string& utf8, iconv_t converter) {
  iconv(converter, nullptr, nullptr, nullptr, nullptr);
  std::string out(utf8.size() * 4, '\0');
  char* in = const_cast<char*>(utf8.data());
  std::size_t in_left = utf8.size();
  char* next = out.data();
  std::size_t out_left = out.size();
  if (iconv(converter, &in, &in_left, &next, &out_left) == static_cast<std::size_t>(-1)) {
    return std::nullopt;
  }
  out.resize(out.size() - out_left);
  return out;
}

}  // namespace

SpellingDictionary::SpellingDictionary(const std::string& folder, const std::string& name) {
  const std::string aff = folder + "/" + name + ".aff";
  const std::string dic = folder + "/" + name + ".dic";
  std::error_code error;
  if (!std::filesystem::is_regular_file(aff, error) ||
      !std::filesystem::is_regular_file(dic, error)) {
    return;
  }
  auto hunspell = std::make_unique<Hunspell>(aff.c_str(), dic.c_str());
  const char* encoding = hunspell->get_dic_encoding();
  const std::string words_encoding = encoding != nullptr ? encoding : "ISO8859-1";
  if (words_encoding != "UTF-8") {
    iconv_t converter = iconv_open(words_encoding.c_str(), "UTF-8");
    if (converter == reinterpret_cast<iconv_t>(-1)) return;
    converter_ = converter;
  }
  hunspell_ = std::move(hunspell);
}

SpellingDictionary::~SpellingDictionary() {
  if (converter_ != nullptr) iconv_close(static_cast<iconv_t>(converter_));
}

bool SpellingDictionary::knows(const std::string& utf8_word) const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (converter_ == nullptr) return hunspell_->spell(utf8_word);
  const std::optional<std::string> word = encode(utf8_word, static_cast<iconv_t>(converter_));
  return word && hunspell_->spell(*word);
}

double SpellingDictionary::known_share(std::string_view text, double floor) const {
  if (!loaded()) return 0;
  const std::vector<std::string> words = telling_words(text);
  if (words.empty()) return 0;
  const auto total = static_cast<double>(words.size());
  double reachable = total;  // words known, or not yet looked up
  for (const std::string& word : words) {
    if (reachable < floor * total) break;
    if (!knows(word)) reachable -= 1;
  }
  return reachable / total;
}

SpellingDictionary::Unknown SpellingDictionary::unknown_words(std::string_view text) const {
  Unknown unknown;
  if (!loaded()) return unknown;
  std::vector<std::string> words = telling_words(text);
  unknown.counted = words.size();
  for (std::string& word : words) {
    if (!knows(word)) unknown.words.push_back(std::move(word));
  }
  return unknown;
}

}  // namespace velloran_core::mt
