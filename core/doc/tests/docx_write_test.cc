/*
 * Checks how translations are written back into a docx package. A parameterized suite opens a
 * package, hands write_translated one optional translation per segment, and compares the written
 * body with an expected string. A segment's text goes into its first w:t, later w:t nodes of the
 * same segment are emptied, and the markup around them is copied as read. Other tests check that
 * every other entry keeps its place and bytes. They also check that a source changed or removed
 * since opening, or a damaged entry, fails without leaving output. Finally they check that
 * rewrite_part gives the same bytes by splicing or by reparsing, and how preserve_space rewrites a
 * start tag.
 */
#include <gtest/gtest.h>

#include "core/doc/docx.h"
#include "core/doc/tests/test_support.h"

namespace velloran_core::doc::docx {
namespace {

using testing::Entries;
using testing::TempDir;
using testing::para;
using Translations = std::vector<std::optional<std::string>>;

// translations holds one entry per segment in reading order, with nullopt keeping the source text;
// written_body is the expected content between <w:body> and </w:body>.
struct WriteCase {
  const char* name;
  std::string body;
  Translations translations;
  std::string written_body;
};

// Test listings name a case by its name, not by its bytes.
void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

// The body of the written word/document.xml.
std::string written_body(const std::filesystem::path& path) {
  // The 8 skips the "<w:body>" tag itself, and rfind takes the last closing tag. "(no body)" is
  // returned when the entry is missing, so the comparison fails with a readable value.
  for (const auto& [name, content] : testing::read_zip(path)) {
    if (name != "word/document.xml") continue;
    const std::size_t start = content.find("<w:body>") + 8;
    return content.substr(start, content.rfind("</w:body>") - start);
  }
  return "(no body)";
}

class DocxWrite : public ::testing::TestWithParam<WriteCase> {};

// The translation count is checked against the segments the reader found before writing, so a case
// with the wrong count fails here rather than inside write_translated.
TEST_P(DocxWrite, OnlyTheWordsChange) {
  const WriteCase& c = GetParam();
  TempDir dir;
  testing::write_docx(dir / "in.docx", c.body);
  auto doc = DocxDoc::open(dir / "in.docx");
  ASSERT_TRUE(doc.ok()) << doc.error().chain();
  ASSERT_EQ(doc->segments.size(), c.translations.size());
  auto written = doc->write_translated(c.translations, dir / "out.docx");
  ASSERT_TRUE(written.ok()) << written.error().chain();
  EXPECT_EQ(written_body(dir / "out.docx"), c.written_body);
}

// Three runs with bold, italic and no formatting that read as the one segment "One two three";
// also reused by UnchangedAndReparsedPartsAgree.
const std::string kThreeRuns =
    "<w:p><w:r><w:rPr><w:b/></w:rPr><w:t>One </w:t></w:r><w:r><w:rPr><w:i/></w:rPr>"
    "<w:t xml:space=\"preserve\">two </w:t></w:r><w:r><w:t>three</w:t></w:r></w:p>";

// The traces show the rules. The translation lands in the bold run, while the italic and plain
// runs keep their rPr and get an empty w:t. An existing xml:space is dropped, preserve is appended
// after the other attributes, and their quotes are kept. An empty translation leaves a
// self-closing first w:t as it was. Paragraphs with no segment, comments and processing
// instructions are copied byte for byte, including odd spacing inside tags.
const std::vector<WriteCase> kWriteCases = {
        WriteCase{"TranslationFillsTheFirstRun", kThreeRuns, {"Un deux trois"},
                  "<w:p><w:r><w:rPr><w:b/></w:rPr><w:t xml:space=\"preserve\">Un deux trois</w:t></w:r>"
                  "<w:r><w:rPr><w:i/></w:rPr><w:t xml:space=\"preserve\"></w:t></w:r>"
                  "<w:r><w:t xml:space=\"preserve\"></w:t></w:r></w:p>"},
        WriteCase{"AbsentTranslationGathersTheSource", kThreeRuns, {std::nullopt},
                  "<w:p><w:r><w:rPr><w:b/></w:rPr><w:t xml:space=\"preserve\">One two three</w:t></w:r>"
                  "<w:r><w:rPr><w:i/></w:rPr><w:t xml:space=\"preserve\"></w:t></w:r>"
                  "<w:r><w:t xml:space=\"preserve\"></w:t></w:r></w:p>"},
        WriteCase{"XmlSpaceMovesLastAndOtherAttributesKeepTheirOrder",
                  "<w:p><w:r><w:t xml:space='default' w:a=\"1\" w:b='&amp;'>x</w:t></w:r></w:p>", {"y"},
                  "<w:p><w:r><w:t w:a=\"1\" w:b='&amp;' xml:space=\"preserve\">y</w:t></w:r></w:p>"},
        WriteCase{"SpecialCharactersEscaped", para("x"), {"a & b < c > d ' e \" f"},
                  "<w:p><w:r><w:t xml:space=\"preserve\">a &amp; b &lt; c &gt; d &apos; e &quot; f</w:t>"
                  "</w:r></w:p>"},
        WriteCase{"EmptyFirstTextElementOpensUp",
                  "<w:p><w:r><w:t/></w:r><w:r><w:t>word</w:t></w:r></w:p>", {"mot"},
                  "<w:p><w:r><w:t xml:space=\"preserve\">mot</w:t></w:r>"
                  "<w:r><w:t xml:space=\"preserve\"></w:t></w:r></w:p>"},
        WriteCase{"EmptyTranslationKeepsAnEmptyElement",
                  "<w:p><w:r><w:t/></w:r><w:r><w:t>word</w:t></w:r></w:p>", {""},
                  "<w:p><w:r><w:t/></w:r><w:r><w:t xml:space=\"preserve\"></w:t></w:r></w:p>"},
        WriteCase{"UntranslatedParagraphsAndMarkupCopiedAsRead",
                  "<w:p ><w:r><w:t xml:space=\"preserve\">  </w:t></w:r></w:p>\n  <!-- note -->"
                  "<?pi x?><w:p><w:r><w:t>a</w:t></w:r><w:r><w:t\n>b</w:t ></w:r></w:p>",
                  {"T"},
                  "<w:p ><w:r><w:t xml:space=\"preserve\">  </w:t></w:r></w:p>\n  <!-- note -->"
                  "<?pi x?><w:p><w:r><w:t xml:space=\"preserve\">T</w:t></w:r>"
                  "<w:r><w:t xml:space=\"preserve\"></w:t ></w:r></w:p>"},
        // Model output may carry characters that XML 1.0 forbids; one of them
        // would make Word refuse the whole file.
        WriteCase{"CharactersXmlCannotCarryAreLeftOut", para("x"),
                  {std::string("a\x01" "b\x1F\x0B" "c\t\n\xEF\xBF\xBE" "d\xEF\xBF\xBF" "e\xEF\xBF\xBD", 19)},
                  "<w:p><w:r><w:t xml:space=\"preserve\">abc\t\nde\xEF\xBF\xBD</w:t></w:r></w:p>"},
        // The text box's translation stays in the box, the outer paragraph's
        // around it.
        WriteCase{"TextBoxKeepsItsOwnText",
                  "<w:p><w:r><w:t>before </w:t></w:r><w:r><w:txbxContent><w:p><w:r><w:t>boxed</w:t>"
                  "</w:r></w:p></w:txbxContent></w:r><w:r><w:t>after</w:t></w:r></w:p>",
                  {"BOX", "OUTER"},
                  "<w:p><w:r><w:t xml:space=\"preserve\">OUTER</w:t></w:r><w:r><w:txbxContent><w:p><w:r>"
                  "<w:t xml:space=\"preserve\">BOX</w:t></w:r></w:p></w:txbxContent></w:r>"
                  "<w:r><w:t xml:space=\"preserve\"></w:t></w:r></w:p>"},
        WriteCase{"NulAndIllFormedUtf8", para("x"), {std::string("a\0b\xC3", 4)},
                  "<w:p><w:r><w:t xml:space=\"preserve\">ab\xEF\xBF\xBD</w:t></w:r></w:p>"},
};

// Test names come from the case names.
INSTANTIATE_TEST_SUITE_P(Cases, DocxWrite, ::testing::ValuesIn(kWriteCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Besides the translated text parts, a binary entry, styles and a glossary document travel through
// the writer. Their bytes and the order of all entries must come out unchanged.
TEST(DocxWrite, EveryEntryCopiedInOrderAndTextPartsTranslatedInPlace) {
  TempDir dir;
  // Filler bytes that are not all alike, so a copy that altered them would show.
  std::string image(5000, '\0');
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>(i * 7919 % 251);
  const Entries extra = {
      {"word/media/image1.png", image},
      {"word/header1.xml", testing::part_xml("w:hdr", para("Header"))},
      {"word/footnotes.xml", testing::part_xml("w:footnotes", para("Note"))},
      {"word/glossary/document.xml", testing::document_xml(para("Glossary"))},
      {"word/styles.xml", "<w:styles/>"},
  };
  testing::write_docx(dir / "in.docx", para("Body"), extra);
  auto doc = DocxDoc::open(dir / "in.docx");
  ASSERT_TRUE(doc.ok());
  // Three translations, in reading order, for the body, the header and the footnote. The glossary
  // and styles entries give no segments.
  ASSERT_TRUE(doc->write_translated(Translations{"Corps", "En-tête", "Note FR"}, dir / "out.docx").ok());

  const Entries before = testing::read_zip(dir / "in.docx");
  const Entries after = testing::read_zip(dir / "out.docx");
  // Same entry count and same name at each position, so entries are neither dropped, added nor
  // reordered.
  ASSERT_EQ(before.size(), after.size());
  for (std::size_t i = 0; i < before.size(); ++i) {
    EXPECT_EQ(after[i].first, before[i].first);
    const bool text_part = before[i].first == "word/document.xml" ||
                           before[i].first == "word/header1.xml" ||
                           before[i].first == "word/footnotes.xml";
    // Text parts change by design, so only their names are compared here; their content is checked
    // by reopening below.
    if (!text_part) {
      EXPECT_EQ(after[i].second, before[i].second) << before[i].first;
    }
  }
  // Reading the output again must yield exactly the translations, in the same order.
  auto reopened = DocxDoc::open(dir / "out.docx");
  ASSERT_TRUE(reopened.ok());
  std::vector<std::string> texts;
  for (const Segment& s : reopened->segments) texts.push_back(s.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"Corps", "En-tête", "Note FR"}));
}

// The writer reads the source again; a source that changed since it was
// opened gives an error naming the part, and the file already at the
// output path stays as it was.
TEST(DocxWrite, SourceChangedSinceOpening) {
  TempDir dir;
  struct Case {
    const char* name;
    std::string new_body;  // the document part written after opening
    std::vector<std::string> messages;
  };
  // A part whose w:t is left open; the Unterminated case cuts it just after "Hello", so the text
  // element never closes.
  const std::string open_t = testing::document_xml("<w:p><w:r><w:t>Hello");
  const std::vector<Case> cases = {
      {"Malformed", testing::document_xml("<w:p><w:r><w:t>Hello</w:t></w:p>"),
       {"rewriting word/document.xml", "xml: mismatched tag at line 2, column 120"}},
      {"Unterminated", open_t.substr(0, open_t.find("Hello") + 5),
       {"rewriting word/document.xml", "unterminated <w:t>"}},
  };
  // Each case writes a fresh source, opens it, and then replaces word/document.xml. The writer
  // therefore finds the part changed and must parse it again, and the parse error surfaces under
  // "rewriting word/document.xml".
  for (const Case& c : cases) {
    testing::write_docx(dir / "in.docx", para("Hello"));
    auto doc = DocxDoc::open(dir / "in.docx");
    ASSERT_TRUE(doc.ok());
    testing::write_zip(dir / "in.docx", {{"word/document.xml", c.new_body}});
    // A known previous copy at the output path, to show a failed write leaves it untouched.
    testing::write_bytes(dir / "out.docx", "previous copy");
    auto written = doc->write_translated(Translations{"Bonjour"}, dir / "out.docx");
    ASSERT_FALSE(written.ok()) << c.name;
    const Error* e = &written.error();
    for (const std::string& message : c.messages) {
      ASSERT_NE(e, nullptr) << c.name;
      EXPECT_EQ(e->message(), message) << c.name;
      e = e->cause();
    }
    EXPECT_EQ(testing::read_bytes(dir / "out.docx"), "previous copy") << c.name;
    // Only in.docx and out.docx may remain; any third entry is a temporary file that was not
    // removed.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              2)
        << c.name << ": a temporary file was left behind";
  }

  testing::write_docx(dir / "in.docx", para("Hello"));
  auto doc = DocxDoc::open(dir / "in.docx");
  ASSERT_TRUE(doc.ok());
  // Once the source is removed, the writer fails on re-opening it, and the message names the
  // source path.
  std::filesystem::remove(dir / "in.docx");
  auto written = doc->write_translated(Translations{"Bonjour"}, dir / "out.docx");
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error().message(), "re-opening " + (dir / "in.docx").string());

  // A source that opens but cannot be read gives the system's error as it is.
  std::filesystem::create_directory(dir / "in.docx");
  // A directory at the source path opens but cannot be read; the chain holds only the system's
  // message, with no wrapper.
  written = doc->write_translated(Translations{"Bonjour"}, dir / "out.docx");
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error().chain(), "Is a directory");
}

// Entries that are not text parts are copied only as the package is
// finished; a damaged one must still fail the write and leave no output.
TEST(DocxWrite, DamagedEntryFailsTheWrite) {
  TempDir dir;
  std::string image(5000, '\0');
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>(i * 7919 % 251);
  testing::write_docx(dir / "in.docx", para("Body"), {{"word/media/image1.png", image}});
  // The package is damaged on its bytes directly, after it was written whole.
  std::string bytes = testing::read_bytes(dir / "in.docx");
  const std::string name = "word/media/image1.png";
  const std::size_t data = bytes.find(name) + name.size();  // the local header comes first
  // Inverts 40 bytes a little past the entry name, inside the image's stored data. Opening still
  // succeeds, as the assert below shows, so the damage is found only when the writer copies that
  // entry.
  for (std::size_t i = data + 100; i < data + 140; ++i) bytes[i] = static_cast<char>(~bytes[i]);
  testing::write_bytes(dir / "in.docx", bytes);

  auto doc = DocxDoc::open(dir / "in.docx");
  ASSERT_TRUE(doc.ok()) << doc.error().chain();
  auto written = doc->write_translated(Translations{"Corps"}, dir / "out.docx");
  // Only a non-empty message is required, since the damaged-entry text is not pinned.
  ASSERT_FALSE(written.ok());
  EXPECT_FALSE(written.error().message().empty());
  // Only in.docx may remain: no out.docx and no temporary file.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                          std::filesystem::directory_iterator()),
            1);
}

// A part found unchanged is rewritten from the positions the reader
// recorded; one that changed is parsed again. Both must give the same bytes.
TEST(DocxWrite, UnchangedAndReparsedPartsAgree) {
  // Bodies chosen to stress splicing: empty w:t elements, existing attributes with an entity, a
  // w:t nested in a w:t, and a paragraph nested inside text. Every body from the write cases is
  // added after them.
  std::vector<std::string> bodies = {
      kThreeRuns,
      "<w:p><w:r><w:t/></w:r><w:r><w:t>word</w:t></w:r><w:r><w:t/></w:r></w:p>",
      "<w:p><w:r><w:t xml:space='default' w:a=\"1\">x &amp; y</w:t ></w:r></w:p>",
      // Malformed for Word but well-formed XML: a w:t inside a w:t.
      "<w:p><w:r><w:t>a<w:t>b</w:t>c</w:t><w:t>d</w:t></w:r></w:p>",
      "<w:p><w:r><w:t>  </w:t></w:r></w:p><w:p><w:r><w:t>\n<w:p><w:r><w:t>in</w:t></w:r></w:p></w:t></w:r></w:p>",
  };
  for (const WriteCase& c : kWriteCases) bodies.push_back(c.body);
  for (const std::string& body : bodies) {
    const std::string xml = testing::document_xml(body);
    std::vector<Segment> segments;
    auto map = extract_part("word/document.xml", xml, segments);
    ASSERT_TRUE(map.ok()) << body;
    // Each body is written twice: with every translation absent, and with translations like "<0>"
    // that also force escaping.
    for (const bool absent : {true, false}) {
      Translations translations(segments.size());
      for (std::size_t i = 0; !absent && i < segments.size(); ++i) translations[i] = "<" + std::to_string(i) + ">";
      auto spliced = rewrite_part(xml, *map, segments, translations);
      // Flipping one bit of source_hash makes rewrite_part treat the same XML as changed and parse
      // it again, so both paths run on identical input and must give identical bytes.
      PartMap changed = *map;
      changed.source_hash ^= 1;
      auto reparsed = rewrite_part(xml, changed, segments, translations);
      ASSERT_TRUE(spliced.ok() && reparsed.ok()) << body;
      EXPECT_EQ(*spliced, *reparsed) << body;
    }
  }
}

// A self-closing tag becomes an open tag. Whitespace around and between attributes collapses to
// single spaces, and each attribute keeps its quote style. An existing xml:space is removed, and
// xml:space="preserve" is appended last.
TEST(DocxWrite, PreserveSpace) {
  EXPECT_EQ(preserve_space("<w:t>"), "<w:t xml:space=\"preserve\">");
  EXPECT_EQ(preserve_space("<w:t/>"), "<w:t xml:space=\"preserve\">");
  EXPECT_EQ(preserve_space("<w:t  a = \"1\"\txml:space=\"preserve\" b='2' />"),
            "<w:t a=\"1\" b='2' xml:space=\"preserve\">");
}

}  // namespace
}  // namespace velloran_core::doc::docx
