/*
 * Checks how a docx package is read into segments and per-part node maps. A parameterized suite
 * writes one body into a package and opens it with DocxDoc::open. It then compares each segment's
 * text and kind, and the role letter recorded for every w:t node. Further tests cover the order
 * parts are read in, text left after the last paragraph of a part, and a package whose only text
 * is in a header. They also check the error chains for malformed XML, damaged packages and a
 * missing file, walking cause() from the outermost link inward.
 */
#include <gtest/gtest.h>

#include "core/doc/docx.h"
#include "core/doc/tests/test_support.h"

namespace velloran_core::doc::docx {
namespace {

using testing::Entries;
using testing::TempDir;
using testing::para;
using testing::part_xml;

// One segment the reader must produce, matched by its text and by the wire name of its kind.
struct Expected {
  std::string text;
  SegmentKind kind;
};

struct ReadCase {
  const char* name;
  std::string body;
  std::vector<Expected> segments;
  // One letter per w:t node of the body in document order; the test itself appends the F of the
  // trailing "end" paragraph.
  std::string roles;  // of the body's w:t nodes: F fill, C clear, L leave
};

// Test listings name a case by its name, not by its bytes.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

// Turns a part's node roles into one string, in node order, so a whole part compares at once; any
// role that is neither Fill nor Clear prints as L. RunsJoin, for example, yields "FC" from its two
// w:t nodes, then "F" from the added paragraph.
std::string roles_of(const PartMap& part) {
  std::string roles;
  for (const TNode& node : part.nodes) {
    roles += node.role == Role::Fill ? 'F' : node.role == Role::Clear ? 'C' : 'L';
  }
  return roles;
}

class DocxRead : public ::testing::TestWithParam<ReadCase> {};

// The added "end" paragraph contributes one segment and one F node, which is why the sizes compare
// against c.segments.size() + 1 and the roles against c.roles + "F". Only the case's own segments
// are checked by text, kind and empty label.
TEST_P(DocxRead, ParagraphsBecomeSegments) {
  const ReadCase& c = GetParam();
  TempDir dir;
  // A second paragraph keeps every package openable when the case has none.
  testing::write_docx(dir / "t.docx", c.body + para("end"));
  auto doc = DocxDoc::open(dir / "t.docx");
  ASSERT_TRUE(doc.ok()) << doc.error().chain();
  ASSERT_EQ(doc->segments.size(), c.segments.size() + 1);
  for (std::size_t i = 0; i < c.segments.size(); ++i) {
    EXPECT_EQ(doc->segments[i].text, c.segments[i].text) << i;
    EXPECT_EQ(wire_name(doc->segments[i].kind), wire_name(c.segments[i].kind)) << i;
    EXPECT_FALSE(doc->segments[i].label.has_value());
  }
  // Only word/document.xml is written here, so the reader must report exactly one part map.
  ASSERT_EQ(doc->parts.size(), 1u);
  EXPECT_EQ(roles_of(doc->parts[0]), c.roles + "F");
}

// Short aliases keep the expected-segment lists in the case table on one line each.
constexpr auto P = SegmentKind::Paragraph;
constexpr auto H = SegmentKind::Heading;
constexpr auto L = SegmentKind::ListItem;
constexpr auto T = SegmentKind::TableCell;

// Builds a one-run paragraph with the given pStyle value; numbered adds a numPr with level 0 and
// list id 1, which is what turns a heading into a list item in NumberedHeadingIsAListItem.
std::string styled(const std::string& style, const std::string& text, bool numbered = false) {
  return "<w:p><w:pPr><w:pStyle w:val=\"" + style + "\"/>" +
         (numbered ? "<w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"1\"/></w:numPr>" : "") +
         "</w:pPr><w:r><w:t>" + text + "</w:t></w:r></w:p>";
}

// Wraps content in a table of one row, so every paragraph inside is in a cell.
std::string cell(const std::string& content) { return "<w:tc>" + content + "</w:tc>"; }
std::string table(const std::string& cells) { return "<w:tbl><w:tr>" + cells + "</w:tr></w:tbl>"; }

// Each case is named by its name field through the lambda below. Some traces: in RunsJoin the two
// runs join into "Hello" and the second w:t becomes Clear. A whitespace-only paragraph keeps its
// node as L but gives no segment, and <w:p/> gives neither. A tab or break element adds \t or \n
// inside the segment. In the text-box case the inner paragraph closes first, so "boxed" comes
// before the outer "before after", with roles F for before, F for boxed, C for after.
INSTANTIATE_TEST_SUITE_P(
    Cases, DocxRead,
    ::testing::Values(
        ReadCase{"RunsJoin",
                 "<w:p><w:r><w:rPr><w:b/></w:rPr><w:t>Hel</w:t></w:r><w:r><w:t>lo</w:t></w:r></w:p>",
                 {{"Hello", P}}, "FC"},
        ReadCase{"SpacesOnlyAndEmptyParagraphsGiveNothing",
                 "<w:p><w:r><w:t xml:space=\"preserve\">  \xC2\xA0</w:t></w:r></w:p><w:p/>", {}, "L"},
        ReadCase{"TabAndBreakElements",
                 "<w:p><w:r><w:t>a</w:t><w:tab/><w:t>b</w:t><w:br/><w:t>c</w:t></w:r></w:p>",
                 {{"a\tb\nc", P}}, "FCC"},
        ReadCase{"TabStopDefinitionCountsAsATab",
                 "<w:p><w:pPr><w:tabs><w:tab w:val=\"left\" w:pos=\"720\"/></w:tabs></w:pPr>"
                 "<w:r><w:t>x</w:t></w:r></w:p>",
                 {{"\tx", P}}, "F"},
        ReadCase{"EntitiesDecodedAndTextKeptUntrimmed",
                 "<w:p><w:r><w:t xml:space=\"preserve\"> A &amp; B &#233;&#x4E2D; </w:t></w:r></w:p>",
                 {{" A & B \xC3\xA9\xE4\xB8\xAD ", P}}, "F"},
        ReadCase{"HeadingStyles",
                 styled("Heading1", "a") + styled("heading 2", "b") + styled("Title", "c") +
                     styled("Subtitle", "d") + styled("TitreSection", "e") +
                     styled("\xC3\x9C" "berschrift1", "f") + styled("Titles", "g") +
                     styled("Subtitle1", "h") + styled("Caption", "i"),
                 {{"a", H}, {"b", H}, {"c", H}, {"d", H}, {"e", H}, {"f", H}, {"g", P}, {"h", P}, {"i", P}},
                 "FFFFFFFFF"},
        // The style id is compared as written, references not decoded.
        ReadCase{"StyleValueTakenAsWritten", styled("&#72;eading1", "a"), {{"a", P}}, "F"},
        ReadCase{"StyleWithoutValueIsNoStyle",
                 "<w:p><w:pPr><w:pStyle w:val=\"Heading1\"/><w:pStyle/></w:pPr><w:r><w:t>a</w:t></w:r></w:p>",
                 {{"a", P}}, "F"},
        ReadCase{"NumberedHeadingIsAListItem", styled("Heading1", "one", true), {{"one", L}}, "F"},
        ReadCase{"CellWinsOverListAndHeading", table(cell(styled("Heading1", "x", true))),
                 {{"x", T}}, "F"},
        ReadCase{"NestedTablesStayCells",
                 table(cell(para("outer") + table(cell(para("inner"))) + para("after inner"))) +
                     para("outside"),
                 {{"outer", T}, {"inner", T}, {"after inner", T}, {"outside", P}}, "FFFF"},
        // A text box inside a run holds a paragraph of its own, and its text
        // stays in the box; the outer paragraph's text is one segment.
        ReadCase{"ParagraphInsideAParagraph",
                 "<w:p><w:pPr><w:pStyle w:val=\"Heading1\"/></w:pPr><w:r><w:t>before </w:t></w:r>"
                 "<w:r><w:txbxContent>" + para("boxed") +
                     "</w:txbxContent></w:r><w:r><w:t>after</w:t></w:r></w:p>" + para("next"),
                 {{"boxed", P}, {"before after", H}, {"next", P}}, "FFCF"},
        ReadCase{"CdataAndCommentsAreNotText",
                 "<w:p><w:r><w:t>a<![CDATA[b]]><!-- c -->d</w:t></w:r></w:p>", {{"ad", P}}, "F"},
        ReadCase{"OtherPrefixIsNotWordprocessingMl",
                 "<x:p xmlns:x=\"urn:x\"><x:r><x:t>hidden</x:t></x:r></x:p>", {}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Entries are listed out of order, so the expected order cannot come from the archive. The body
// comes first, then headers, footers, footnotes and comments. The glossary document and the
// non-XML entry give no part and no segment.
TEST(DocxRead, PartsInReadingOrder) {
  TempDir dir;
  const Entries parts = {
      {"word/footer1.xml", part_xml("w:ftr", para("footer"))},
      {"word/header2.xml", part_xml("w:hdr", para("header 2"))},
      {"word/comments.xml", part_xml("w:comments", "<w:comment>" + para("comment") + "</w:comment>")},
      {"word/header10.xml", part_xml("w:hdr", para("header 10"))},
      {"word/footnotes.xml", part_xml("w:footnotes", "<w:footnote>" + para("note") + "</w:footnote>")},
      {"word/header1.xml", part_xml("w:hdr", para("header 1"))},
      {"word/glossary/document.xml", testing::document_xml(para("not read"))},
      {"word/headerless.txt", "not xml"},
  };
  // write_docx adds the body as word/document.xml next to the listed entries.
  testing::write_docx(dir / "t.docx", para("body"), parts);
  auto doc = DocxDoc::open(dir / "t.docx");
  ASSERT_TRUE(doc.ok()) << doc.error().chain();
  std::vector<std::string> texts;
  for (const Segment& s : doc->segments) texts.push_back(s.text);
  // header 10 sorts before header 2, so header names are ordered as strings, not by their numbers.
  EXPECT_EQ(texts, (std::vector<std::string>{"body", "header 1", "header 10", "header 2", "footer",
                                             "note", "comment"}));
  std::vector<std::string> names;
  for (const PartMap& part : doc->parts) names.push_back(part.name);
  EXPECT_EQ(names, (std::vector<std::string>{"word/document.xml", "word/header1.xml",
                                             "word/header10.xml", "word/header2.xml",
                                             "word/footer1.xml", "word/footnotes.xml",
                                             "word/comments.xml"}));
}

// Text after the last paragraph end forms a paragraph when the part ends,
// whatever the list flag says.
TEST(DocxRead, TextLeftAtTheEndOfAPart) {
  // extract_part appends to this vector and returns the part's node map separately.
  std::vector<Segment> segments;
  // The numPr and the run sit after the last closed paragraph, outside any w:p. The stray list
  // flag must not make "loose" a list item, and its w:t still counts as a Fill node.
  auto map = extract_part("word/header1.xml",
                          part_xml("w:hdr", para("first") + "<w:numPr/><w:r><w:t>loose</w:t></w:r>"),
                          segments);
  ASSERT_TRUE(map.ok()) << map.error().chain();
  ASSERT_EQ(segments.size(), 2u);
  EXPECT_EQ(segments[1].text, "loose");
  EXPECT_EQ(wire_name(segments[1].kind), "paragraph");
  EXPECT_EQ(roles_of(*map), "FF");
}

// The body holds only an empty paragraph, so the text check that fails NoText in Errors must count
// header text as well.
TEST(DocxRead, HeaderTextAloneIsEnough) {
  TempDir dir;
  testing::write_docx(dir / "t.docx", "<w:p/>", {{"word/header1.xml", part_xml("w:hdr", para("Only here"))}});
  auto doc = DocxDoc::open(dir / "t.docx");
  ASSERT_TRUE(doc.ok()) << doc.error().chain();
  ASSERT_EQ(doc->segments.size(), 1u);
  EXPECT_EQ(doc->segments[0].text, "Only here");
}

// Each case either zips a package holding only word/document.xml or writes the raw bytes when
// no_zip is set. It then expects open to fail with the listed messages in chain order. Only as
// many links as are listed are compared, so Truncated checks just the outer wrapper.
TEST(DocxRead, Errors) {
  TempDir dir;
  struct Case {
    const char* name;
    std::string document;  // word/document.xml, or the whole file when no_zip
    bool no_zip;
    std::vector<std::string> messages;  // the error chain, outermost first
  };
  // A well-formed part, used only to cut in half for the Truncated case.
  const std::string valid = testing::document_xml(para("Hello"));
  const std::vector<Case> cases = {
      {"NoText", testing::document_xml("<w:p/>" + para("  ")), false,
       {"no translatable text found in document"}},
      {"NotXml", "PK but not xml at all", false,
       {"parsing word/document.xml", "xml: syntax error at line 1, column 1"}},
      {"Mismatched", testing::document_xml("<w:p><w:r><w:t>x</w:r></w:p>"), false,
       {"parsing word/document.xml", "xml: mismatched tag at line 2, column 110"}},
      {"UnknownEntityInText", testing::document_xml(para("a &nbsp; b")), false,
       {"parsing word/document.xml", "xml text: undefined entity at line 2, column 109"}},
      {"BadCharacterReferenceInText", testing::document_xml(para("a &#0; b")), false,
       {"parsing word/document.xml", "xml text: reference to invalid character number at line 2, column 109"}},
      {"BareAmpersandInText", testing::document_xml(para("a & b")), false,
       {"parsing word/document.xml", "xml text: not well-formed (invalid token) at line 2, column 110"}},
      {"UnfinishedReferenceInText", testing::document_xml(para("a &#65 b")), false,
       {"parsing word/document.xml", "xml text: not well-formed (invalid token) at line 2, column 113"}},
      // Behind an external DTD the XML reader would skip the reference quietly.
      {"UnknownEntityBehindExternalDtd",
       "<!DOCTYPE w:document SYSTEM \"x.dtd\">" + testing::document_xml(para("a &nbsp; b")).substr(55),
       false, {"parsing word/document.xml", "xml text: undefined entity at line 2, column 109"}},
      {"EntityDeclaration",
       "<?xml version=\"1.0\"?><!DOCTYPE d [<!ENTITY e \"<w:t>x</w:t>\">]><d>&e;</d>", false,
       {"parsing word/document.xml", "xml: entity declarations are not supported at line 1"}},
      {"Utf16Part", std::string("\xFF\xFE<\0w\0:\0d\0/\0>\0", 14), false,
       {"parsing word/document.xml", "xml: parts encoded in UTF-16 are not supported"}},
      {"Latin1Part", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><w:document xmlns:w=\"" +
                         std::string(testing::kWordNs) + "\"><w:body>" + para("caf\xE9") + "</w:body></w:document>",
       false, {"parsing word/document.xml", "xml: not well-formed (invalid token) at line 1, column 153"}},
      {"Truncated", valid.substr(0, valid.size() / 2), false,
       {"parsing word/document.xml"}},
      {"PlainText", "This is not a zip archive.", true, {"reading docx zip", "Not a zip archive"}},
  };
  // One file per case, named after it, so a failing case leaves its package for inspection under
  // its own name.
  for (const Case& c : cases) {
    const auto path = dir / (std::string(c.name) + ".docx");
    if (c.no_zip) {
      testing::write_bytes(path, c.document);
    } else {
      testing::write_zip(path, {{"word/document.xml", c.document}});
    }
    auto doc = DocxDoc::open(path);
    ASSERT_FALSE(doc.ok()) << c.name;
    // The walk starts at the outermost error; ASSERT_NE stops the test if the chain is shorter
    // than the expected list.
    const Error* e = &doc.error();
    for (const std::string& message : c.messages) {
      ASSERT_NE(e, nullptr) << c.name;
      EXPECT_EQ(e->message(), message) << c.name;
      e = e->cause();
    }
  }
}

// The package is cut one byte short, in half, and down to 30 bytes. Each cut must fail at the zip
// layer, reported as "reading docx zip", before any part is parsed.
TEST(DocxRead, TruncatedPackage) {
  TempDir dir;
  testing::write_docx(dir / "whole.docx", para("Hello"));
  const std::string bytes = testing::read_bytes(dir / "whole.docx");
  for (std::size_t keep : {bytes.size() - 1, bytes.size() / 2, std::size_t{30}}) {
    testing::write_bytes(dir / "cut.docx", bytes.substr(0, keep));
    auto doc = DocxDoc::open(dir / "cut.docx");
    ASSERT_FALSE(doc.ok()) << keep;
    EXPECT_EQ(doc.error().message(), "reading docx zip") << keep;
  }
}

// chain() joins the messages with ": ", giving the path and then the system's text for a missing
// file.
TEST(DocxRead, MissingFile) {
  TempDir dir;
  auto doc = DocxDoc::open(dir / "absent.docx");
  ASSERT_FALSE(doc.ok());
  EXPECT_EQ(doc.error().chain(), "opening " + (dir / "absent.docx").string() + ": No such file or directory");
}

}  // namespace
}  // namespace velloran_core::doc::docx
