/*
 * Tests FixedText, which writes into a caller-supplied buffer of fixed size. It is checked on
 * UTF-8 repair, on never splitting a character at the end of the buffer, on JSON string output
 * byte-identical to nlohmann's dump, and on decimal and hex numbers.
 */
#include "telemetry/fixed_text.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

namespace velloran_desktop::telemetry {
namespace {

// Gives FixedText exactly `capacity` bytes, so a small capacity tests the cut at the end.
std::string repaired(std::string_view text, std::size_t capacity = 256) {
  std::string buffer(capacity, '\0');
  FixedText out(buffer.data(), buffer.size());
  out.append_repaired(text);
  return std::string(out.view());
}

TEST(FixedText, RepairsInvalidUtf8) {
  // The UTF-8 encoding of U+FFFD.
  const std::string replacement = "\xef\xbf\xbd";
  struct Case {
    std::string text;
    std::string repaired;
  };
  // A sequence cut short yields one replacement, while each byte of a surrogate or an overlong
  // form yields its own.
  const Case cases[] = {
      {"plain", "plain"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},
      {"a\xff" "b", "a" + replacement + "b"},
      {"cut \xe2\x82", "cut " + replacement},                 // a character cut short
      {"\xed\xa0\x80", replacement + replacement + replacement}, // a surrogate
      {"\xc0\xaf", replacement + replacement},                   // an overlong form
  };
  for (const Case& c : cases) EXPECT_EQ(repaired(c.text), c.repaired);
}

TEST(FixedText, StopsBeforeACharacterThatDoesNotFit) {
  // With 3 bytes, "ab" uses 2 and "é" needs 2, so it is left out whole rather than split.
  EXPECT_EQ(repaired("ab\xc3\xa9", 3), "ab");
  // The replacement needs 3 bytes but only 2 remain after "ab", so nothing is written for "\xff".
  EXPECT_EQ(repaired("ab\xff", 4), "ab");
}

TEST(FixedText, WritesJsonStringsAsTheJsonLibraryReadsThem) {
  const std::string texts[] = {"plain", "quote \" and \\ back", "line\nfeed\ttab\r\b\f", std::string("nul\0x", 5),
                               "\x01\x1f", "caf\xc3\xa9 \xf0\x9f\x98\x80"};
  for (const std::string& text : texts) {
    char buffer[256];
    FixedText out(buffer, sizeof buffer);
    out.append_json_string(text);
    EXPECT_EQ(nlohmann::json::parse(out.view()).get<std::string>(), text);
    // Matching the library's own dump pins down the exact escape chosen for each character.
    EXPECT_EQ(out.view(), nlohmann::json(text).dump());
  }
}

TEST(FixedText, FormatsNumbers) {
  char buffer[64];
  FixedText out(buffer, sizeof buffer);
  out.append_decimal(0);
  out.append(' ');
  // The largest 64-bit unsigned value, to show no overflow.
  out.append_decimal(18446744073709551615u);
  out.append(' ');
  out.append_hex(0x7f00beef);
  EXPECT_EQ(out.view(), "0 18446744073709551615 0x7f00beef");
}

}  // namespace
}  // namespace velloran_desktop::telemetry
