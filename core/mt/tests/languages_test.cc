/*
 * Checks that language_name matches codes exactly, and that LANGUAGES holds 38 rows with unique
 * codes, ordered by name.
 */
#include "core/mt/languages.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string_view>

namespace velloran_core::mt {
namespace {

// Any change of case, separator or surrounding blanks yields std::nullopt, as do an empty code, a
// single letter, and a language's name.
TEST(LanguageName, MatchesCodesExactly) {
  struct Case {
    std::string_view code;
    std::optional<std::string_view> name;
  };
  const Case cases[] = {
      {"en", "English"},         {"zh-TW", "Traditional Chinese"},
      {"yue", "Cantonese"},      {"tl", "Filipino"},
      {"zh", "Chinese"},         {"EN", std::nullopt},
      {"zh-tw", std::nullopt},   {"zh_TW", std::nullopt},
      {" en", std::nullopt},     {"en ", std::nullopt},
      {"", std::nullopt},        {"z", std::nullopt},
      {"english", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(language_name(c.code), c.name) << "code '" << c.code << "'";
}

// Each code must be inserted into the set for the first time. Each name must compare strictly
// greater than the one before it, which also rules out repeated names.
TEST(Languages, ThirtyEightUniqueRowsSortedByName) {
  ASSERT_EQ(LANGUAGES.size(), 38u);
  EXPECT_EQ(LANGUAGES.front().code, "ar");
  EXPECT_EQ(LANGUAGES.front().name, "Arabic");
  EXPECT_EQ(LANGUAGES.back().code, "vi");
  EXPECT_EQ(LANGUAGES.back().name, "Vietnamese");
  std::set<std::string_view> codes;
  for (std::size_t i = 0; i < LANGUAGES.size(); ++i) {
    EXPECT_TRUE(codes.insert(LANGUAGES[i].code).second) << LANGUAGES[i].code;
    if (i > 0) {
      EXPECT_LT(LANGUAGES[i - 1].name, LANGUAGES[i].name);
    }
  }
}

}  // namespace
}  // namespace velloran_core::mt
