/*
 * Tests the plain-text reader. `split` turns text into blocks and segments, each with a kind and
 * no label. `render` rebuilds the text from those blocks, writing each translation in place of its
 * segment's text, or the source text where the translation is absent. The parameterized cases
 * check the segments and the rebuilt copy together. `kind_of` is checked alone on a line's first
 * characters, and one render test shows that translations lose only trailing white space.
 */
#include "core/doc/plain.h"

#include <gtest/gtest.h>


namespace velloran_core::doc::plain {
namespace {

// One segment as `split` must produce it: its exact text and kind.
struct Expected {
  std::string text;
  SegmentKind kind;
};

struct SplitCase {
  const char* name;
  std::string input;
  std::vector<Expected> segments;
  std::string written;  // with every translation absent
};

// Test listings name a case by its name, not by its bytes.
void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }

class PlainSplit : public ::testing::TestWithParam<SplitCase> {};

TEST_P(PlainSplit, SegmentsAndLayout) {
  const SplitCase& c = GetParam();
  const PlainDoc doc = split(c.input);
  ASSERT_EQ(doc.segments.size(), c.segments.size());
  for (std::size_t i = 0; i < c.segments.size(); ++i) {
    EXPECT_EQ(doc.segments[i].text, c.segments[i].text) << i;
    EXPECT_EQ(wire_name(doc.segments[i].kind), wire_name(c.segments[i].kind)) << i;
    EXPECT_FALSE(doc.segments[i].label.has_value());
  }
  // One empty optional per segment, so `render` writes back each segment's own text. The copy is
  // still normalized: "one\r\n\r\ntwo" comes back as "one\n\ntwo\n", with line feeds and a closing
  // break.
  const std::vector<std::optional<std::string>> absent(c.segments.size());
  EXPECT_EQ(render(doc.blocks, doc.segments, absent), c.written);
}

constexpr auto P = SegmentKind::Paragraph;
constexpr auto H = SegmentKind::Heading;
constexpr auto L = SegmentKind::ListItem;

// Fenced code gives no segment but is copied verbatim, and a fence opened by ``` is closed here by
// ~~~. An unclosed fence takes in the rest of the text. A byte order mark stays in the first
// segment's text, so "# Title" after it is a paragraph, not a heading.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlainSplit,
    ::testing::Values(
        SplitCase{"TitleAndParagraph", "Title\n\nline one\nline two\n",
                  {{"Title", P}, {"line one\nline two", P}},
                  "Title\n\nline one\nline two\n"},
        SplitCase{"WindowsBreaksAndMissingFinalBreak", "one\r\n\r\ntwo",
                  {{"one", P}, {"two", P}}, "one\n\ntwo\n"},
        SplitCase{"BlankLineKeepsItsSpaces", "a\n  \nb\n", {{"a", P}, {"b", P}}, "a\n  \nb\n"},
        SplitCase{"FenceClosedByTheOtherMarker",
                  "Intro\n```python\nx = 1\n\ny = 2\n~~~\nOutro\n",
                  {{"Intro", P}, {"Outro", P}},
                  "Intro\n```python\nx = 1\n\ny = 2\n~~~\nOutro\n"},
        SplitCase{"UnclosedFenceRunsToTheEnd", "Text\n\n  ~~~\ncode\n\nmore code",
                  {{"Text", P}}, "Text\n\n  ~~~\ncode\n\nmore code\n"},
        SplitCase{"HeadingWithTextBelowIsOneSegment", "# Title\nbody text\n",
                  {{"# Title\nbody text", H}}, "# Title\nbody text\n"},
        SplitCase{"IndentationKept", "   indented\n", {{"   indented", P}}, "   indented\n"},
        SplitCase{"ByteOrderMarkIsText", "\xEF\xBB\xBF# Title\n",
                  {{"\xEF\xBB\xBF# Title", P}}, "\xEF\xBB\xBF# Title\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// A list number takes one to three digits and a dot: "123. many" is a list item, "1234. too many"
// a paragraph. A '-' marker needs a following space, so "-word" and a lone "-" are paragraphs,
// while "#Word" is a heading without one.
TEST(PlainKind, FromTheFirstCharacters) {
  const std::vector<std::pair<std::string, SegmentKind>> cases = {
      {"#Word", H},      {"  ## Indented", H}, {"- item", L},       {"* item", L},
      {"+ item", L},     {"-word", P},         {"1. one", L},       {"12. twelve", L},
      {"123. many", L},  {"1234. too many", P}, {"a. letter", P},   {"1.5 is a number. Yes", P},
      {"-", P},          {"Plain. Text", P},
  };
  for (const auto& [text, kind] : cases) {
    EXPECT_EQ(wire_name(kind_of(text)), wire_name(kind)) << text;
  }
}

// The first translation drops the three-space indent of its source line. The second keeps its two
// leading spaces but loses the trailing " \n\n ". The blank line between the two blocks is written
// as in the source.
TEST(PlainRender, TranslationsLoseTrailingWhiteSpaceOnly) {
  const PlainDoc doc = split("   indented\n\nsecond\n");
  const std::vector<std::optional<std::string>> translations = {"no indent", "  kept lead \n\n "};
  EXPECT_EQ(render(doc.blocks, doc.segments, translations), "no indent\n\n  kept lead\n");
}

// Empty text, lines of white space only, or a fenced code block alone yield no segment at all.
TEST(PlainSplit, NothingToTranslate) {
  for (const char* text : {"", "\n \n\t\n", "```\ncode only\n```\n"}) {
    EXPECT_TRUE(split(text).segments.empty()) << text;
  }
}

}  // namespace
}  // namespace velloran_core::doc::plain
