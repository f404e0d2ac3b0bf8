/*
 * Checks TranslateOptions::source_for. A given source is returned as is. Otherwise the trimmed
 * text reaches the detector only when it passes a short-text gate, which kana, ideographs and
 * Hangul always pass. The detector's three-letter answer is mapped to a two-letter code and kept
 * only above a confidence floor. Every other path yields "en".
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/mt/options.h"
#include "core/mt/tests/fake_detector.h"

namespace velloran_core::mt {
namespace {

TEST(SourceFor, GivenSourceIsReturnedWithoutDetection) {
  FakeDetector detector(Detection{"fra", 1});
  // Even an unknown code like xx is returned untouched.
  TranslateOptions options{"de", {}, "xx", prompt_family::Generic};
  EXPECT_EQ(options.source_for("Ceci est une phrase assez longue en français.", detector), "xx");
  EXPECT_TRUE(detector.asked.empty());
}

TEST(SourceFor, ShortTextGateAndConfidence) {
  struct Case {
    const char* text;
    std::optional<Detection> answer;
    const char* expected;
    bool asks_detector;
  };
  // Long enough to pass the gate, so the paragraph cases test only the code map and the confidence
  // floor.
  const std::string paragraph = "Nous avons marché jusqu'au vieux marché pour acheter du pain.";
  // Short Latin text, empty text and whitespace, including U+3000, give en without asking.
  // Confidence 0.15 is kept and 0.1 is not, and a missing answer gives en. nob and fas map to no
  // and fa, while codes outside the map, even a two-letter fr, give en.
  const Case cases[] = {
      {"Hello.", Detection{"fra", 1}, "en", false},
      {"Guten Morgen", Detection{"deu", 1}, "en", false},
      {"", Detection{"fra", 1}, "en", false},
      {" \t\n\u3000 ", Detection{"fra", 1}, "en", false},
      // A single kana, ideograph or Hangul word is still worth asking about.
      {"こんにちは", Detection{"jpn", 1}, "ja", true},
      {"猫", Detection{"cmn", 1}, "zh", true},
      {"안녕하세요", Detection{"kor", 1}, "ko", true},
      {"Tokyo \u6771\u4EAC", Detection{"jpn", 1}, "ja", true},
      // The edges of the kana, ideograph and Hangul ranges, and their neighbours.
      {"\u3040", Detection{"jpn", 1}, "ja", true},
      {"\u30FF", Detection{"jpn", 1}, "ja", true},
      {"\u3400", Detection{"jpn", 1}, "ja", true},
      {"\u4DBF", Detection{"jpn", 1}, "ja", true},
      {"\u4E00", Detection{"jpn", 1}, "ja", true},
      {"\u9FFF", Detection{"jpn", 1}, "ja", true},
      {"\uAC00", Detection{"kor", 1}, "ko", true},
      {"\uD7AF", Detection{"kor", 1}, "ko", true},
      {"\u303F \u3100", Detection{"jpn", 1}, "en", false},
      {"\u4DC0 \uA000", Detection{"jpn", 1}, "en", false},
      {"\uD7B0", Detection{"kor", 1}, "en", false},
      {paragraph.c_str(), Detection{"fra", 0.9f}, "fr", true},
      {paragraph.c_str(), Detection{"fra", 0.15f}, "fr", true},
      {paragraph.c_str(), Detection{"fra", 0.1f}, "en", true},
      {paragraph.c_str(), std::nullopt, "en", true},
      {paragraph.c_str(), Detection{"nob", 1}, "no", true},
      {paragraph.c_str(), Detection{"fas", 1}, "fa", true},
      // Languages outside the map, targets among them.
      {paragraph.c_str(), Detection{"mya", 1}, "en", true},
      {paragraph.c_str(), Detection{"khm", 1}, "en", true},
      {paragraph.c_str(), Detection{"tgl", 1}, "en", true},
      {paragraph.c_str(), Detection{"epo", 1}, "en", true},
      {paragraph.c_str(), Detection{"fr", 1}, "en", true},
  };
  for (const Case& c : cases) {
    // A fresh detector for each case, so the asked count covers that case alone.
    FakeDetector detector(c.answer);
    const TranslateOptions options{"de", {}, std::nullopt, prompt_family::Generic};
    EXPECT_EQ(options.source_for(c.text, detector), c.expected) << c.text;
    EXPECT_EQ(detector.asked.size(), c.asks_detector ? 1u : 0u) << c.text;
  }
}

TEST(SourceFor, DetectorSeesTheTrimmedText) {
  FakeDetector detector(Detection{"eng", 1});
  const TranslateOptions options{"de", {}, std::nullopt, prompt_family::Generic};
  // The leading line feed and blanks and the trailing blank and line feed are stripped before the
  // detector sees the text, and eng maps to en.
  EXPECT_EQ(options.source_for("\n  three words here \n", detector), "en");
  ASSERT_EQ(detector.asked.size(), 1u);
  EXPECT_EQ(detector.asked[0], "three words here");
}

}  // namespace
}  // namespace velloran_core::mt
