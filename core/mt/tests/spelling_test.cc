#include "core/mt/spelling.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velloran_core::mt {
namespace {

struct ShareCase {
  const char* dictionary;
  const char* text;
  double share;
};

// The system's Hunspell dictionaries, in their own encodings: nb_NO and
// id_ID in ISO 8859-1, bs_BA in ISO 8859-2, da_DK and hr_HR in UTF-8.
const ShareCase kShareCases[] = {
    {"nb_NO", "Du må velge et gyldig filnavn.", 1.0},
    {"da_DK", "Du må velge et gyldig filnavn.", 5.0 / 6},
    {"bs_BA", "Ključ koji ste odabrali se ne može obrisati.", 1.0},
    {"hr_HR", "Ključ koji ste odabrali se ne može obrisati.", 1.0},
    // "čitati" cannot be written in ISO 8859-1: a word the dictionary lacks.
    {"id_ID", "čitati kata sandi anda", 0.75},
    {"id_ID", "Ključ koji ste odabrali", 0.0},
    // Acronyms, identifiers, single letters, numbers and long compounds
    // are no words to judge by.
    {"da_DK", "GPG OpenClipboard i privatlivsindstillingerne 42", 0.0},
    {"da_DK", "", 0.0},
};

TEST(SpellingDictionary, ShareOfKnownWords) {
  for (const ShareCase& c : kShareCases) {
    const SpellingDictionary dictionary(VELLORAN_HUNSPELL_DIR, c.dictionary);
    ASSERT_TRUE(dictionary.loaded()) << c.dictionary;
    EXPECT_DOUBLE_EQ(dictionary.known_share(c.text), c.share) << c.dictionary << ": " << c.text;
    const SpellingDictionary::Unknown unknown = dictionary.unknown_words(c.text);
    const double known = unknown.counted == 0
                             ? 0.0
                             : 1.0 - static_cast<double>(unknown.words.size()) / unknown.counted;
    EXPECT_DOUBLE_EQ(known, c.share) << c.dictionary << ": " << c.text;
  }
}

// The words are those that known_share counts, in the text's order.
TEST(SpellingDictionary, UnknownWordsInOrder) {
  const SpellingDictionary dictionary(VELLORAN_HUNSPELL_DIR, "en_US");
  ASSERT_TRUE(dictionary.loaded());
  const SpellingDictionary::Unknown unknown =
      dictionary.unknown_words("Sustituye los valores de las variables de entorno.");
  EXPECT_EQ(unknown.counted, 6u);  // "Sustituye" and "variables" are too long to count
  EXPECT_EQ(unknown.words, (std::vector<std::string>{"los", "valores", "las", "entorno"}));
}

// A long text is judged on its first 64 words.
TEST(SpellingDictionary, LongTextJudgedOnItsFirstWords) {
  const SpellingDictionary dictionary(VELLORAN_HUNSPELL_DIR, "nb_NO");
  std::string text;
  for (int i = 0; i < 16; ++i) text += "Du må velge et ";
  for (int i = 0; i < 16; ++i) text += "xqzv ";
  EXPECT_DOUBLE_EQ(dictionary.known_share(text), 1.0);
}

TEST(SpellingDictionary, MissingDictionaryKnowsNothing) {
  const SpellingDictionary dictionary(VELLORAN_HUNSPELL_DIR, "xx_XX");
  EXPECT_FALSE(dictionary.loaded());
  EXPECT_EQ(dictionary.known_share("Du må velge et gyldig filnavn."), 0.0);
}

}  // namespace
}  // namespace velloran_core::mt
