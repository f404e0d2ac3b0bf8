#include "core/mt/cld2_detector.h"

// compact_lang_det.h uses FILE without including its header.
#include <cstdio>
// clang-format off
#include <cld2/public/compact_lang_det.h>
// clang-format on

#include <climits>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/mt/fingerprints.h"
#include "core/mt/spelling.h"
#include "platform/utf8.h"

namespace velloran_core::mt {
namespace {

// The ISO 639-3 code of a CLD2 language. The languages that the pipeline maps
// are named here; every other keeps CLD2's own code, which never equals one
// of them. Traditional Chinese script is still Mandarin.
std::string iso639_3(CLD2::Language language) {
  using namespace CLD2;
  switch (language) {
    case ENGLISH:
      return "eng";
    case RUSSIAN:
      return "rus";
    case CHINESE:
      return "cmn";
    case CHINESE_T:
      return "cmn";
    case SPANISH:
      return "spa";
    case PORTUGUESE:
      return "por";
    case ITALIAN:
      return "ita";
    case BENGALI:
      return "ben";
    case FRENCH:
      return "fra";
    case GERMAN:
      return "deu";
    case UKRAINIAN:
      return "ukr";
    case ARABIC:
      return "ara";
    case HINDI:
      return "hin";
    case JAPANESE:
      return "jpn";
    case HEBREW:
      return "heb";
    case POLISH:
      return "pol";
    case KOREAN:
      return "kor";
    case NORWEGIAN:
      return "nob";
    case DANISH:
      return "dan";
    case SWEDISH:
      return "swe";
    case FINNISH:
      return "fin";
    case TURKISH:
      return "tur";
    case DUTCH:
      return "nld";
    case HUNGARIAN:
      return "hun";
    case CZECH:
      return "ces";
    case GREEK:
      return "ell";
    case BULGARIAN:
      return "bul";
    case MARATHI:
      return "mar";
    case KANNADA:
      return "kan";
    case ROMANIAN:
      return "ron";
    case SLOVENIAN:
      return "slv";
    case CROATIAN:
      return "hrv";
    case SERBIAN:
      return "srp";
    case LITHUANIAN:
      return "lit";
    case LATVIAN:
      return "lav";
    case ESTONIAN:
      return "est";
    case TAMIL:
      return "tam";
    case VIETNAMESE:
      return "vie";
    case URDU:
      return "urd";
    case THAI:
      return "tha";
    case GUJARATI:
      return "guj";
    case PUNJABI:
      return "pan";
    case INDONESIAN:
      return "ind";
    case TELUGU:
      return "tel";
    case PERSIAN:
      return "fas";
    case MALAYALAM:
      return "mal";
    case ZULU:
      return "zul";
    case SLOVAK:
      return "slk";
    case CATALAN:
      return "cat";
    default:
      return LanguageCode(language);
  }
}

// Languages that CLD2's tables tell apart poorly, and how a second opinion
// on them is taken: libexttextcat's fingerprints (ranked n-grams) or Hunspell
// dictionaries (the share of the text's words that each language's
// dictionary knows). CLD2's tables know no Zulu at all: Zulu text comes out
// as one of the Bantu languages that they do know, and so does Esperanto,
// which they do not know either. Serbian is written in both scripts, so the
// script of the text says which of its neighbours it is confused with.
enum class Judge { kFingerprints, kDictionaries };
enum class Script { kAny, kLatin, kCyrillic };

struct Rival {
  CLD2::Language language;
  // The fingerprint or dictionary. A language without a dictionary never
  // takes CLD2's answer from a rival; as CLD2's answer it gives way to a
  // rival whose dictionary knows most of the text's words.
  const char* name;
  // Whether CLD2's answer keeps a tie of dictionaries: Bosnian, which the
  // pipeline does not map, gives it to Croatian.
  bool keeps_ties = true;
};

struct CloseGroup {
  Judge judge;
  Script script;
  std::vector<Rival> rivals;
};

const std::vector<CloseGroup>& close_groups() {
  using namespace CLD2;
  static const std::vector<CloseGroup> groups = {
      {Judge::kFingerprints,
       Script::kAny,
       {{ZULU, "zu"},
        {NYANJA, "ny"},
        {SESOTHO, "st"},
        {GANDA, "lg"},
        {KINYARWANDA, "rw"},
        {SWAHILI, "sw"},
        {ESPERANTO, "eo"}}},
      {Judge::kDictionaries,
       Script::kAny,
       {{DANISH, "da_DK"}, {NORWEGIAN, "nb_NO"}, {SWEDISH, "sv_SE"}}},
      {Judge::kDictionaries,
       Script::kLatin,
       {{CROATIAN, "hr_HR"}, {SERBIAN, "sr_Latn_RS"}, {BOSNIAN, "bs_BA", false}}},
      {Judge::kDictionaries, Script::kCyrillic, {{BULGARIAN, "bg_BG"}, {SERBIAN, "sr_RS"}}},
      {Judge::kDictionaries, Script::kAny, {{INDONESIAN, "id_ID"}, {MALAY, nullptr}}},
  };
  return groups;
}

// Cyrillic when most of the text's Latin and Cyrillic letters are Cyrillic.
Script script_of(std::string_view text) {
  int cyrillic = 0;
  int latin = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = platform::next_char(text, pos);
    if (c >= 0x0400 && c <= 0x052F) {
      ++cyrillic;
    } else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= 0xC0 && c <= 0x24F)) {
      ++latin;
    }
  }
  return cyrillic > latin ? Script::kCyrillic : Script::kLatin;
}

const CloseGroup* group_of(CLD2::Language language, Script script) {
  for (const CloseGroup& group : close_groups()) {
    if (group.script != Script::kAny && group.script != script) continue;
    for (const Rival& rival : group.rivals) {
      if (rival.language == language) return &group;
    }
  }
  return nullptr;
}

const Fingerprints& fingerprints() {
  static const Fingerprints loaded = [] {
    std::vector<std::string> names;
    for (const CloseGroup& group : close_groups()) {
      if (group.judge != Judge::kFingerprints) continue;
      for (const Rival& rival : group.rivals) names.emplace_back(rival.name);
    }
    return Fingerprints(VELLORAN_TEXTCAT_DIR, names);
  }();
  return loaded;
}

// The language of the group whose fingerprint is closest to the text's;
// CLD2's own answer when no fingerprint serves.
CLD2::Language by_fingerprints(const CloseGroup& group, std::string_view text,
                               CLD2::Language answer) {
  std::vector<std::string> names;
  for (const Rival& rival : group.rivals) names.emplace_back(rival.name);
  const std::optional<std::string> closest = fingerprints().closest(text, names);
  for (const Rival& rival : group.rivals) {
    if (closest == rival.name) return rival.language;
  }
  return answer;
}

// The rival whose dictionary knows clearly more of the text's words than
// that of CLD2's answer (by more than a twentieth of them, so at least one
// word of a sentence), or CLD2's answer. An answer that gives ties away
// gives way to a rival whose dictionary knows as many; one without a
// dictionary, to a rival whose dictionary knows three quarters of the words
// (Malay, which the pipeline does not map, is then read as Indonesian, whose
// small dictionary misses some common words). CLD2's answer stands when a
// dictionary of the group is missing.
CLD2::Language by_dictionaries(const CloseGroup& group,
                               const std::vector<std::unique_ptr<SpellingDictionary>>& dictionaries,
                               std::string_view text, CLD2::Language answer) {
  constexpr double kMargin = 0.05;
  constexpr double kShareOverAnswerWithoutDictionary = 0.75;
  if (dictionaries.empty()) return answer;
  // CLD2's answer first: a rival's share need only be known where it could
  // overrule that answer.
  const Rival* own = nullptr;
  std::optional<double> own_share;
  for (std::size_t i = 0; i < group.rivals.size(); ++i) {
    if (group.rivals[i].language != answer) continue;
    own = &group.rivals[i];
    if (dictionaries[i]) own_share = dictionaries[i]->known_share(text);
  }
  if (own == nullptr) return answer;
  // A rival overrules the answer with a share above `floor` (or equal to
  // it, where the answer gives ties away or has no dictionary).
  double floor = kShareOverAnswerWithoutDictionary;
  bool strictly = false;
  if (own_share && own->keeps_ties) {
    floor = *own_share + kMargin;
    strictly = true;
  } else if (own_share) {
    floor = *own_share;
  }
  const Rival* best = nullptr;
  double best_share = 0;
  for (std::size_t i = 0; i < group.rivals.size(); ++i) {
    const Rival& rival = group.rivals[i];
    if (rival.language == answer || !dictionaries[i]) continue;
    const double share = dictionaries[i]->known_share(text, floor);
    const bool overrules = strictly ? share > floor : share >= floor;
    if (overrules && (best == nullptr || share > best_share)) {
      best = &rival;
      best_share = share;
    }
  }
  return best != nullptr ? best->language : answer;
}

// CLD2 takes an int length; a longer text is cut at a character boundary.
std::string_view first_bytes_for_cld2(std::string_view text) {
  if (text.size() <= INT_MAX) return text;
  std::size_t end = INT_MAX;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

// CLD2's answer for a text, with the three languages that it found most of
// and their shares of the text in percent.
struct Cld2Answer {
  CLD2::Language language = CLD2::UNKNOWN_LANGUAGE;
  CLD2::Language top3[3] = {};
  int percent3[3] = {};
};

Cld2Answer ask_cld2(std::string_view text) {
  Cld2Answer answer;
  double scores3[3];
  int text_bytes = 0;
  bool reliable = false;
  int valid_prefix = 0;
  // Best effort: a short text still gets CLD2's best guess.
  answer.language = CLD2::ExtDetectLanguageSummaryCheckUTF8(
      text.data(), static_cast<int>(text.size()), /*is_plain_text=*/true, /*cld_hints=*/nullptr,
      CLD2::kCLDFlagBestEffort, answer.top3, answer.percent3, scores3,
      /*resultchunkvector=*/nullptr, &text_bytes, &reliable, &valid_prefix);
  return answer;
}

// CLD2's small tables credit short words that many languages write alike
// ("la", "in", "de", "no", "un") to English, and so answer English, even as
// reliable, for short sentences in Spanish, Portuguese, French, Estonian and
// others. Where the English dictionary knows fewer than half of the words of
// a text that CLD2 calls English, CLD2 is asked again about the words that
// the dictionary does not know, and its new answer stands when it names
// another language. English text, even full of technical terms, has most of
// its words in the dictionary.
Cld2Answer recheck_english(const Cld2Answer& answer, std::string_view text,
                           const SpellingDictionary* english) {
  if (english == nullptr) return answer;
  const SpellingDictionary::Unknown unknown = english->unknown_words(text);
  if (unknown.words.size() * 2 <= unknown.counted) return answer;
  std::string unknown_text;
  for (const std::string& word : unknown.words) {
    unknown_text += word;
    unknown_text += ' ';
  }
  const Cld2Answer again = ask_cld2(unknown_text);
  if (again.language == CLD2::UNKNOWN_LANGUAGE || again.language == CLD2::ENGLISH) return answer;
  return again;
}

// CLD2 allocates about 170 KB of scratch buffers for every text and frees
// them on return. While glibc's malloc still has its initial thresholds,
// freeing them hands the top of the heap back to the system each time, and
// the next call faults the pages in again: that costs some 200 µs where
// CLD2's own work takes a few. glibc raises its thresholds by itself once a
// block too large for the heap has been freed (the size of that block, and
// twice that for keeping free memory); freeing one such block here does it
// up front, so the scratch buffers stay in the heap from call to call.
// Allocations and thresholds stay glibc's to manage as before.
void keep_cld2_scratch_in_heap() {
  constexpr std::size_t kLargerThanScratch = 512 * 1024;
  void* volatile block = std::malloc(kLargerThanScratch);
  std::free(block);
}

}  // namespace

// The Hunspell dictionaries that the detector consults, each read when it is
// first needed.
class DictionaryCache {
 public:
  explicit DictionaryCache(std::string folder)
      : folder_(std::move(folder)), groups_(close_groups().size()) {}

  // A close group's dictionaries: nullptr for a rival without one; empty
  // when one of the group's dictionaries cannot be read.
  const std::vector<std::unique_ptr<SpellingDictionary>>& of(const CloseGroup& group) {
    Loaded& loaded = groups_[static_cast<std::size_t>(&group - close_groups().data())];
    std::call_once(loaded.once, [&] {
      for (const Rival& rival : group.rivals) {
        if (rival.name == nullptr) {
          loaded.dictionaries.push_back(nullptr);
          continue;
        }
        auto dictionary = std::make_unique<SpellingDictionary>(folder_, rival.name);
        if (!dictionary->loaded()) {
          loaded.dictionaries.clear();
          return;
        }
        loaded.dictionaries.push_back(std::move(dictionary));
      }
    });
    return loaded.dictionaries;
  }

  // The English dictionary; nullptr when it cannot be read.
  const SpellingDictionary* english() {
    std::call_once(english_once_, [&] {
      auto dictionary = std::make_unique<SpellingDictionary>(folder_, "en_US");
      if (dictionary->loaded()) english_ = std::move(dictionary);
    });
    return english_.get();
  }

 private:
  struct Loaded {
    std::once_flag once;
    std::vector<std::unique_ptr<SpellingDictionary>> dictionaries;
  };
  const std::string folder_;
  std::vector<Loaded> groups_;
  std::once_flag english_once_;
  std::unique_ptr<SpellingDictionary> english_;
};

Cld2Detector::Cld2Detector() : Cld2Detector(VELLORAN_HUNSPELL_DIR) {}

Cld2Detector::Cld2Detector(std::string dictionary_folder)
    : dictionaries_(std::make_unique<DictionaryCache>(std::move(dictionary_folder))) {
  static const bool kept = (keep_cld2_scratch_in_heap(), true);
  (void)kept;
}

Cld2Detector::~Cld2Detector() = default;

std::optional<Detection> Cld2Detector::detect(std::string_view text) const {
  // CLD2 reads past ill-formed UTF-8, so it only ever sees repaired text.
  std::string repaired;
  if (!platform::is_valid_utf8(text)) {
    repaired = platform::to_utf8_lossy(text);
    text = repaired;
  }
  text = first_bytes_for_cld2(text);

  Cld2Answer answer = ask_cld2(text);
  if (answer.language == CLD2::UNKNOWN_LANGUAGE) return std::nullopt;
  if (answer.language == CLD2::ENGLISH) {
    answer = recheck_english(answer, text, dictionaries_->english());
  }
  CLD2::Language language = answer.language;
  // The confidence is the share of the text in the answer's language, or in
  // its close group when the fingerprints settle which of them it is. An
  // answer that CLD2 marks as unreliable is still its best guess, weighed by
  // that share like any other.
  int percent = 0;
  const Script script = script_of(text);
  if (const CloseGroup* group = group_of(language, script)) {
    for (int i = 0; i < 3; ++i) {
      if (group_of(answer.top3[i], script) == group) percent += answer.percent3[i];
    }
    language = group->judge == Judge::kFingerprints ? by_fingerprints(*group, text, language)
                                                    : by_dictionaries(*group, dictionaries_->of(*group), text, language);
  } else {
    for (int i = 0; i < 3; ++i) {
      if (answer.top3[i] == language) percent += answer.percent3[i];
    }
  }
  if (percent == 0) percent = answer.percent3[0];
  return Detection{iso639_3(language), static_cast<float>(percent) / 100.0f};
}

const LanguageDetector& default_detector() {
  static const Cld2Detector detector;
  return detector;
}

}  // namespace velloran_core::mt
