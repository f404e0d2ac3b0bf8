#include "platform/text.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(Text, WhiteSpaceIsExactlyTheUnicodeProperty) {
  const char32_t spaces[] = {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x85, 0xA0, 0x1680,
                             0x2000, 0x2005, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  for (char32_t c : spaces) EXPECT_TRUE(is_white_space(c)) << std::hex << static_cast<unsigned>(c);
  // Look-alikes that are not White_Space: zero-width space and joiner, BOM,
  // Mongolian vowel separator, the file/group separators.
  const char32_t others[] = {0x200B, 0x200D, 0xFEFF, 0x180E, 0x1C, 0x1F, 'a', 0};
  for (char32_t c : others) EXPECT_FALSE(is_white_space(c)) << std::hex << static_cast<unsigned>(c);
}

TEST(Text, TrimAndWordsTable) {
  struct Case {
    std::string_view in, trimmed;
    std::vector<std::string_view> words;
  } cases[] = {
      {"", "", {}},
      {" \t\n", "", {}},
      {"  a  b ", "a  b", {"a", "b"}},
      {"\xE3\x80\x80x\xC2\xA0y\xE2\x80\xA8", "x\xC2\xA0y", {"x", "y"}},  // ideographic, NBSP, LS
      {"\xE2\x80\x8Bz\xE2\x80\x8B", "\xE2\x80\x8Bz\xE2\x80\x8B", {"\xE2\x80\x8Bz\xE2\x80\x8B"}},
      {"a\xFF ", "a\xFF", {"a\xFF"}},  // ill-formed bytes are not white space
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trim(c.in), c.trimmed) << c.in;
    EXPECT_EQ(split_words(c.in), c.words) << c.in;
    EXPECT_EQ(is_blank(c.in), c.trimmed.empty()) << c.in;
  }
  EXPECT_TRUE(is_blank("\xC2\xA0\t\xE2\x80\x83"));   // NBSP, tab, em space
  EXPECT_FALSE(is_blank("\xEF\xBB\xBF"));              // byte-order mark
  EXPECT_EQ(split_words("a\xC2\xA0" "b  c").size(), 3u);
  EXPECT_EQ(trim_start("  a "), "a ");
  EXPECT_EQ(trim_end("  a "), "  a");
}

TEST(Text, AsciiCaseOnly) {
  EXPECT_TRUE(equals_ignoring_ascii_case("Vulkan", "vULKAN"));
  EXPECT_FALSE(equals_ignoring_ascii_case("cpu", "cpus"));
  EXPECT_FALSE(equals_ignoring_ascii_case("\xC3\x89", "\xC3\xA9"));  // É and é differ
}

TEST(Text, DecimalNumbersTable) {
  struct Case {
    const char* text;
    std::uint64_t value;
  } cases[] = {{"0", 0}, {"0042", 42}, {"18446744073709551615", UINT64_MAX}};
  for (const Case& c : cases) EXPECT_EQ(parse_decimal(c.text), c.value) << c.text;
  // Only digits, and only what fits in 64 bits.
  for (const char* text : {"18446744073709551616", "", "+1", "-1", " 1", "1 ", "1a"}) {
    EXPECT_EQ(parse_decimal(text), std::nullopt) << '"' << text << '"';
  }
}

TEST(Text, CountsScalarValuesNotBytes) {
  EXPECT_EQ(count_chars(""), 0u);
  EXPECT_EQ(count_chars("abc"), 3u);
  EXPECT_EQ(count_chars("\xE4\xB8\xAD\xE6\x96\x87"), 2u);  // 中文
  EXPECT_EQ(count_chars("\xF0\x9F\x98\x80"), 1u);
  EXPECT_EQ(count_chars("a\xFF"), 2u);
  EXPECT_EQ(count_chars("\xFF\xC3"), 2u);  // ill-formed bytes count one each
  EXPECT_EQ(count_chars("h\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"), 4u);
}

}  // namespace
}  // namespace platform
