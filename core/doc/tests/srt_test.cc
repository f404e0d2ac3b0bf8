/*
 * Tests the subtitle reader for SRT and WebVTT. `parse` turns text into blocks and segments, one
 * Cue segment per cue with text, labelled with its timing line. `render` writes the blocks back,
 * replacing a cue's text with its translation when one is given. `cue_text` rewraps a translation
 * to a number of lines. The cases check segments and the verbatim copy, files without cues,
 * replacement of cue text, and that blank lines in translations leave every cue whole after a
 * second reading.
 */
#include "core/doc/srt.h"

#include <gtest/gtest.h>

namespace velloran_core::doc::srt {
namespace {

// A cue as `parse` must yield it: its text and the label taken from its timing line.
struct Cue {
  std::string text;
  std::string label;
};

struct ParseCase {
  const char* name;
  std::string input;
  std::vector<Cue> cues;
  std::string written;  // with every translation absent
};

// Test listings name a case by its name, not by its bytes.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class SubtitleParse : public ::testing::TestWithParam<ParseCase> {};

// Every segment must be a Cue whose label is its timing line, and rendering with no translations
// must give `written`.
TEST_P(SubtitleParse, SegmentsAndVerbatimCopy) {
  const ParseCase& c = GetParam();
  auto parsed = parse(c.input);
  ASSERT_TRUE(parsed.ok()) << parsed.error().chain();
  ASSERT_EQ(parsed->segments.size(), c.cues.size());
  for (std::size_t i = 0; i < c.cues.size(); ++i) {
    EXPECT_EQ(parsed->segments[i].text, c.cues[i].text) << i;
    EXPECT_EQ(parsed->segments[i].label, c.cues[i].label) << i;
    EXPECT_EQ(parsed->segments[i].kind, SegmentKind::Cue);
  }
  const std::vector<std::optional<std::string>> absent(c.cues.size());
  EXPECT_EQ(render(parsed->blocks, parsed->segments, absent), c.written);
}

// Two SRT cues, each with an index, a timing line, two lines of text and a closing blank line; the
// copy must equal it exactly.
const std::string kTwoCues =
    "1\n00:00:01,000 --> 00:00:02,000\nHello there\nGeneral Kenobi\n\n"
    "2\n00:00:03,000 --> 00:00:04,000\nSecond cue\nline two\n\n";

// A label drops the trailing spaces of its timing line ("align:start  " gives "align:start"), yet
// the copy keeps them. A last cue without a closing blank line gets "\n\n" in the copy. A timing
// line without text makes no segment but is copied, and white space on blank lines is written as
// an empty line.
INSTANTIATE_TEST_SUITE_P(
    Cases, SubtitleParse,
    ::testing::Values(
        ParseCase{"SrtRoundTripsExactly", kTwoCues,
                  {{"Hello there\nGeneral Kenobi", "00:00:01,000 --> 00:00:02,000"},
                   {"Second cue\nline two", "00:00:03,000 --> 00:00:04,000"}},
                  kTwoCues},
        ParseCase{"WindowsLineBreaksBecomeLineFeeds",
                  "1\r\n00:00:01,000 --> 00:00:02,000\r\nHi\r\n\r\n",
                  {{"Hi", "00:00:01,000 --> 00:00:02,000"}},
                  "1\n00:00:01,000 --> 00:00:02,000\nHi\n\n"},
        ParseCase{"WebVttHeaderNoteAndCueSettings",
                  "WEBVTT\n\nNOTE a comment\nmore of it\n\nintro\n"
                  "00:01.000 --> 00:02.000 align:start  \nBonjour\n",
                  {{"Bonjour", "00:01.000 --> 00:02.000 align:start"}},
                  "WEBVTT\n\nNOTE a comment\nmore of it\n\nintro\n"
                  "00:01.000 --> 00:02.000 align:start  \nBonjour\n\n"},
        ParseCase{"HeaderWithoutBlankLineJoinsTheFirstCueHead",
                  "WEBVTT\n00:01.000 --> 00:02.000\nText\n",
                  {{"Text", "00:01.000 --> 00:02.000"}},
                  "WEBVTT\n00:01.000 --> 00:02.000\nText\n\n"},
        ParseCase{"TimingLineWithoutTextIsCopied",
                  "1\n00:00:01,000 --> 00:00:02,000\n\n2\n00:00:03,000 --> 00:00:04,000\nB\n\n",
                  {{"B", "00:00:03,000 --> 00:00:04,000"}},
                  "1\n00:00:01,000 --> 00:00:02,000\n\n2\n00:00:03,000 --> 00:00:04,000\nB\n\n"},
        ParseCase{"ExtraBlankLinesKeptAndLastCueClosed",
                  "1\n00:00:01,000 --> 00:00:02,000\nA\n\n\n2\n00:00:03,000 --> 00:00:04,000\nB",
                  {{"A", "00:00:01,000 --> 00:00:02,000"}, {"B", "00:00:03,000 --> 00:00:04,000"}},
                  "1\n00:00:01,000 --> 00:00:02,000\nA\n\n\n2\n00:00:03,000 --> 00:00:04,000\nB\n\n"},
        ParseCase{"TextAfterABlankLineInsideACueIsCopied",
                  "1\n00:00:01,000 --> 00:00:02,000\nA\n\nstray line\n",
                  {{"A", "00:00:01,000 --> 00:00:02,000"}},
                  "1\n00:00:01,000 --> 00:00:02,000\nA\n\nstray line\n\n"},
        ParseCase{"WhitespaceOnBlankLinesIsDropped",
                  "1\n00:00:01,000 --> 00:00:02,000\nA\n \t\n",
                  {{"A", "00:00:01,000 --> 00:00:02,000"}},
                  "1\n00:00:01,000 --> 00:00:02,000\nA\n\n"},
        ParseCase{"ByteOrderMarkStaysInTheFirstHead",
                  "\xEF\xBB\xBFWEBVTT\n\n00:01.000 --> 00:02.000\nA\n",
                  {{"A", "00:01.000 --> 00:02.000"}},
                  "\xEF\xBB\xBFWEBVTT\n\n00:01.000 --> 00:02.000\nA\n\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// A file counts as cueless when no timing line has text under it, even if a timing line is
// present.
TEST(SubtitleParse, FilesWithoutCuesFail) {
  for (const char* text : {"", "\n\n", "WEBVTT\n", "1\n00:00:01,000 --> 00:00:02,000\n"}) {
    auto parsed = parse(text);
    ASSERT_FALSE(parsed.ok()) << text;
    EXPECT_EQ(parsed.error().message(), "no subtitle cues found");
  }
}

struct WrapCase {
  const char* name;
  std::string translation;
  std::size_t source_lines;
  std::string expected;
};

// Test listings name a case by its name, not by its bytes.
void PrintTo(const WrapCase& c, std::ostream* os) { *os << c.name; }

class CueText : public ::testing::TestWithParam<WrapCase> {};

// Rewraps the translation to fit `source_lines` lines, the number of lines of the source cue.
TEST_P(CueText, Rewrap) {
  EXPECT_EQ(cue_text(GetParam().translation, GetParam().source_lines), GetParam().expected);
}

// Six words over two source lines give two lines of three words. Twelve words over five source
// lines are capped at three lines of four words. Existing line breaks are kept, with only the ends
// trimmed, and blank lines collapse into single breaks.
INSTANTIATE_TEST_SUITE_P(
    Cases, CueText,
    ::testing::Values(
        WrapCase{"TwoLinesOfSimilarLength", "one two three four five six", 2,
                 "one two three\nfour five six"},
        WrapCase{"AtMostThreeLines", "a b c d e f g h i j k l", 5, "a b c d\ne f g h\ni j k l"},
        WrapCase{"SingleSpacesBetweenWords", " one   two\tthree four five six ", 2,
                 "one two three\nfour five six"},
        // 27 characters but 50 bytes: wraps where the Latin line does.
        WrapCase{"CountsCharactersNotBytes", "абв где ёжзий клмн опрс туф", 2,
                 "абв где ёжзий\nклмн опрс туф"},
        WrapCase{"OneSourceLineIsNeverWrapped", "one two three four five six", 1,
                 "one two three four five six"},
        WrapCase{"ExistingLineBreakOnlyTrimmed", "  one two\nthree four  ", 2,
                 "one two\nthree four"},
        WrapCase{"SingleWordOnlyTrimmed", "  word\t", 3, "word"},
        WrapCase{"BlankLinesJoinedByOneBreak", "X\n\n \t\nY\r\n\r\nZ", 1, "X\nY\nZ"}),
    [](const auto& info) { return std::string(info.param.name); });

// std::nullopt leaves the second cue's two source lines as they were; only the first cue's text
// becomes "Bonjour".
TEST(SubtitleRender, TranslationsReplaceCueTextOnly) {
  auto parsed = parse(kTwoCues);
  ASSERT_TRUE(parsed.ok());
  const std::vector<std::optional<std::string>> translations = {"Bonjour", std::nullopt};
  EXPECT_EQ(render(parsed->blocks, parsed->segments, translations),
            "1\n00:00:01,000 --> 00:00:02,000\nBonjour\n\n"
            "2\n00:00:03,000 --> 00:00:04,000\nSecond cue\nline two\n\n");
}

// A blank line in a translation would end the cue early: what follows would
// be an orphan block that players drop and that reading again no longer
// counts as the cue's text.
TEST(SubtitleRender, BlankLinesInTranslationsKeepEveryCueWhole) {
  // Three cues: one plain, one with cue settings after the timing, and one with an identifier line
  // above the timing.
  const std::string source =
      "WEBVTT\n\n"
      "00:00:01.000 --> 00:00:02.000\nOne\n\n"
      "00:00:03.000 --> 00:00:04.000 align:start\nTwo\nlines\n\n"
      "cue-3\n00:00:05.000 --> 00:00:06.000\nThree\n\n";
  auto parsed = parse(source);
  ASSERT_TRUE(parsed.ok());
  // Translations with blank lines, a line of spaces and tabs, CRLF blank lines, and breaks at the
  // start and end.
  const std::vector<std::optional<std::string>> translations = {
      "X\n\nY", "Deux\n \t \n\nlignes", "\n\nTrois\r\n\r\nencore\n\n"};
  auto reread = parse(render(parsed->blocks, parsed->segments, translations));
  ASSERT_TRUE(reread.ok());
  // On rereading, each run of blank lines has become one break and the breaks at the ends are
  // gone; labels keep the timing lines, settings included.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"X\nY", "00:00:01.000 --> 00:00:02.000"},
      {"Deux\nlignes", "00:00:03.000 --> 00:00:04.000 align:start"},
      {"Trois\nencore", "00:00:05.000 --> 00:00:06.000"},
  };
  ASSERT_EQ(reread->segments.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(reread->segments[i].text, expected[i].first) << i;
    EXPECT_EQ(reread->segments[i].label, expected[i].second) << i;
  }
  // Nothing but the header is left outside the cues.
  std::size_t raw_blocks = 0;
  // `holds_alternative` yields a bool, which adds as 0 or 1, so this counts the RawBlock entries.
  for (const Block& block : reread->blocks) raw_blocks += std::holds_alternative<RawBlock>(block);
  EXPECT_EQ(raw_blocks, 1u);
}

}  // namespace
}  // namespace velloran_core::doc::srt
