// Round trips of documents made by real producers (LibreOffice and pandoc;
// see producers/make_fixtures.sh), checked by reading them back and by
// having each producer read the copies written from its document.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>

#include "core/doc/document.h"
#include "core/doc/tests/test_support.h"

#ifndef DOC_PRODUCER_DIR
#error "DOC_PRODUCER_DIR must name the folder of the generated fixtures"
#endif

namespace velloran_core::doc {
namespace {

using testing::TempDir;
using Translations = std::vector<std::optional<std::string>>;

// Folder named by the DOC_PRODUCER_DIR macro; the #error above stops the build when it is not
// defined.
const std::filesystem::path kFixtures = DOC_PRODUCER_DIR;

// The part with the content of every w:t element taken out and every w:t
// tag reduced to its name: what must not change when the words change.
std::string markup_outside_text(std::string_view xml) {
  std::string out;
  std::size_t pos = 0;
  for (;;) {
    // A match counts only when the character after "<w:t" is white space, '/' or '>'. So w:tbl,
    // w:tab and w:tc are searched past, as the test below checks.
    std::size_t start = xml.find("<w:t", pos);
    while (start != std::string_view::npos && start + 4 < xml.size() &&
           std::string_view(" \t\r\n/>").find(xml[start + 4]) == std::string_view::npos) {
      start = xml.find("<w:t", start + 4);  // another name such as w:tbl
    }
    // Also stops when "<w:t" ends the input, so xml[start + 4] is never read out of range;
    // whatever remains is appended after the loop.
    if (start == std::string_view::npos || start + 4 >= xml.size()) break;
    out.append(xml.substr(pos, start - pos));
    const std::size_t tag_end = xml.find('>', start);
    // A self-closing <w:t/> ends at its own '>'. Otherwise the skip runs through the '>' of the
    // closing tag, so "<w:t a='1'>x &amp; y</w:t >" becomes a single "<w:t/>", closing tag and
    // all.
    if (xml[tag_end - 1] == '/') {
      pos = tag_end + 1;
    } else {
      pos = xml.find('>', xml.find("</w:t", tag_end)) + 1;
    }
    out += "<w:t/>";
  }
  out.append(xml.substr(pos));
  return out;
}

// Built from the segment index and the source text's byte length: i = 3 with "Hello" gives «T3 &
// <5> "ü"». The '&', '<', '>', quotes and non-ASCII characters must survive being written into XML
// for the read-back comparison to pass.
std::string synthetic(std::size_t i, const std::string& text) {
  return "«T" + std::to_string(i) + " & <" + std::to_string(text.size()) + "> \"ü\"»";
}

TEST(MarkupOutsideText, DropsOnlyTextElementContent) {
  EXPECT_EQ(markup_outside_text("<w:tbl><w:r><w:t a='1'>x &amp; y</w:t ><w:t/><w:tab/><w:tc/></w:r></w:tbl>"),
            "<w:tbl><w:r><w:t/><w:t/><w:tab/><w:tc/></w:r></w:tbl>");
}

// Chooses which converter `as_plain_text` runs on the written copies.
enum class Producer { LibreOffice, Pandoc };

struct Fixture {
  const char* file;
  Producer producer;  // the program that made it, and that must read the copies
};

void PrintTo(const Fixture& fixture, std::ostream* os) { *os << fixture.file; }

// Puts a path in single quotes for the shell command line.
std::string quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

// The document as plain text, converted by the producer; empty on failure.
std::string as_plain_text(Producer producer, const TempDir& dir, const std::filesystem::path& docx) {
  // LibreOffice names its output after the input's stem inside --outdir, while pandoc is given
  // this path directly, so both end up writing the same file.
  const auto text_file = dir / (docx.stem().string() + ".txt");
  std::string command;
  if (producer == Producer::LibreOffice) {
    // The UserInstallation setting points the LibreOffice profile at a folder inside the temporary
    // directory.
    command = "soffice --headless --norestore -env:UserInstallation=file://" + (dir / "profile").string() +
              " --convert-to 'txt:Text (encoded):UTF8' --outdir " + quoted(dir.path()) + " " + quoted(docx);
  } else {
    command = "pandoc --from docx --to plain --output " + quoted(text_file) + " " + quoted(docx);
  }
  // Output is discarded and only the exit status counts. A nonzero status returns an empty string,
  // which then fails the search in the test.
  command += " >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) return {};
  return testing::read_bytes(text_file);
}

class ProducerRoundTrip : public ::testing::TestWithParam<Fixture> {};

TEST_P(ProducerRoundTrip, OnlyTheWordsChange) {
  TempDir dir;
  const std::filesystem::path source = kFixtures / GetParam().file;
  auto doc = Document::open(source);
  ASSERT_TRUE(doc.ok()) << doc.error().chain();
  const auto& docx = std::get<Document::Docx>(doc->content());
  // Number of segments the source yields; the translations and the reopened copies must match it.
  const std::size_t count = doc->segments().size();

  // Every segment gets a synthetic translation, while `absent` leaves all of them empty so the
  // writer must keep the source words.
  Translations translated(count);
  for (std::size_t i = 0; i < count; ++i) translated[i] = synthetic(i, doc->segments()[i].text);
  const Translations absent(count);

  // Both copies go through the same checks; for the absent copy, reading back must give the source
  // texts unchanged.
  for (const auto& [name, translations] : {std::pair{"absent.docx", absent}, std::pair{"translated.docx", translated}}) {
    SCOPED_TRACE(name);
    const auto output = dir / name;
    auto written = doc->write_translated(translations, output);
    ASSERT_TRUE(written.ok()) << written.error().chain();

    auto reopened = Document::open(output);
    ASSERT_TRUE(reopened.ok()) << reopened.error().chain();
    ASSERT_EQ(reopened->segments().size(), count);
    for (std::size_t i = 0; i < count; ++i) {
      const Segment& before = doc->segments()[i];
      const Segment& after = reopened->segments()[i];
      // Tabs and breaks are elements of their own and stay where they were,
      // so a paragraph that had them reads back with them once more.
      const bool has_layout_elements = before.text.find_first_of("\t\n") != std::string::npos;
      if (!has_layout_elements) {
        // An absent translation expects the source text back.
        EXPECT_EQ(after.text, translations[i].value_or(before.text)) << i;
      }
      EXPECT_EQ(after.kind, before.kind) << i;
    }

    // Names of the parts the reader drew segments from; only these may differ from the source, and
    // only inside w:t elements.
    std::set<std::string> text_parts;
    for (const auto& part : docx.parts) text_parts.insert(part.name);
    const auto original = testing::read_zip(source);
    const auto copy = testing::read_zip(output);
    // The copy must have the same entries, in the same order and with the same names; every entry
    // outside `text_parts` must be byte for byte equal.
    ASSERT_EQ(copy.size(), original.size());
    for (std::size_t i = 0; i < original.size(); ++i) {
      ASSERT_EQ(copy[i].first, original[i].first);
      if (text_parts.count(original[i].first) > 0) {
        EXPECT_EQ(markup_outside_text(copy[i].second), markup_outside_text(original[i].second))
            << original[i].first;
      } else {
        EXPECT_EQ(copy[i].second, original[i].second) << original[i].first;
      }
    }
  }

  // The producer must still load both copies: convert them to plain text
  // and find the body's first segment, source or translated, in it.
  for (const auto& [name, first] : {std::pair{"absent", doc->segments()[0].text},
                                    std::pair{"translated", *translated[0]}}) {
    // Converts dir/absent.docx or dir/translated.docx, both written in the loop above.
    const std::string text = as_plain_text(GetParam().producer, dir, dir / (std::string(name) + ".docx"));
    EXPECT_NE(text.find(first), std::string::npos) << name << ":\n" << text;
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ProducerRoundTrip,
                         ::testing::Values(Fixture{"report.docx", Producer::LibreOffice},
                                           Fixture{"notes.docx", Producer::Pandoc}),
                         [](const auto& info) {
                           // "report.docx" gives the test name "report", cut at the first dot.
                           const std::string name = info.param.file;
                           return name.substr(0, name.find('.'));
                         });

struct Expected {
  std::string text;
  SegmentKind kind;
};

// What the reader must find in each producer's rendering of the features.
TEST(ProducerContent, FeaturesBecomeTheRightSegments) {
  // Each expected text need only occur inside some segment of the given kind; the order of the
  // segments is not checked.
  const std::vector<std::pair<const char*, std::vector<Expected>>> cases = {
      {"report.docx",
       {{"Annual report", SegmentKind::Heading},
        {"Jahresbericht", SegmentKind::Heading},
        {"Rapport annuel", SegmentKind::Heading},
        {"Plain bold and italic words.", SegmentKind::Paragraph},
        {"First item", SegmentKind::ListItem},
        {"Second item", SegmentKind::ListItem},
        {"Cell A", SegmentKind::TableCell},
        {"Inner cell", SegmentKind::TableCell},
        {"After inner", SegmentKind::TableCell},
        {"Boxed text", SegmentKind::Paragraph},
        {"Closing paragraph.", SegmentKind::Paragraph},
        {"See the website for details.", SegmentKind::Paragraph},
        {"Today is ", SegmentKind::Paragraph},
        {"Header text, page ", SegmentKind::Paragraph},
        {"Footer text", SegmentKind::Paragraph},
        {"A footnote.", SegmentKind::Paragraph},
        {"An endnote.", SegmentKind::Paragraph},
        {"A comment.", SegmentKind::Paragraph}}},
      {"notes.docx",
       {{"Meeting notes", SegmentKind::Heading},
        {"Zweiter Abschnitt", SegmentKind::Heading},
        {"First numbered item", SegmentKind::ListItem},
        {"Alpha", SegmentKind::TableCell},
        {"Two", SegmentKind::TableCell},
        {"A bullet with on this text.", SegmentKind::ListItem},
        {"The footnote text.", SegmentKind::Paragraph},
        {"Last words & symbols < >", SegmentKind::Paragraph}}},
  };
  for (const auto& [file, expected] : cases) {
    auto doc = Document::open(kFixtures / file);
    ASSERT_TRUE(doc.ok()) << file << ": " << doc.error().chain();
    std::string all;
    // A listing of every segment as "kind: text", printed only when an expected segment is not
    // found.
    for (const Segment& s : doc->segments()) all += std::string(wire_name(s.kind)) + ": " + s.text + "\n";
    for (const Expected& e : expected) {
      const auto segments = doc->segments();
      const bool found = std::any_of(segments.begin(), segments.end(), [&](const Segment& s) {
        return s.text.find(e.text) != std::string::npos && s.kind == e.kind;
      });
      EXPECT_TRUE(found) << file << " lacks " << wire_name(e.kind) << " \"" << e.text << "\" in\n" << all;
    }
  }
}

}  // namespace
}  // namespace velloran_core::doc
