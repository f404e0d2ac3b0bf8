// Times opening a large DOCX and writing its translated copy against a
// plain unzip-and-rezip of the same package at deflate level 6, with the
// same ZIP library and the same way of writing the output file.
//
//   docx_bench [pages] [repetitions]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "core/doc/document.h"
#include "core/doc/file_io.h"
#include "core/doc/limits.h"
#include "core/doc/zip_archive.h"

namespace doc = velloran_core::doc;

namespace {

// words() joins these syllables at random. "é" and "ü" are two-byte UTF-8 sequences, so the
// generated text is not pure ASCII.
constexpr const char* kSyllables[] = {"con", "tract", "par", "ty", "shall", "a", "gree", "ment",
                                      "the", "of", "pay", "no", "tice", "term", "with", "in",
                                      "days", "and", "li", "a", "bil", "i", "ty", "pro", "vid",
                                      "ed", "ser", "vi", "ces", "to", "é", "ü"};

// Words of one to four syllables, so that the text compresses about as
// well as real prose.
std::string words(std::mt19937& rng, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) {
    if (i > 0) out += ' ';
    // n = 1 + rng() % 4 is drawn once per word, giving 1 to 4 syllables, and each syllable takes
    // one more draw.
    for (unsigned s = 0, n = 1 + rng() % 4; s < n; ++s) out += kSyllables[rng() % std::size(kSyllables)];
  }
  return out;
}

// One page: a heading, paragraphs of mixed runs, a list and a table.
std::string page(std::mt19937& rng, int number) {
  // The Heading2 style is classified as a heading by the reader, because its lower-cased id starts
  // with "heading".
  std::string xml = "<w:p><w:pPr><w:pStyle w:val=\"Heading2\"/></w:pPr><w:r><w:t>Section " +
                    std::to_string(number) + "</w:t></w:r></w:p>";
  // Six body paragraphs of four six-word runs each. Each also ends with a run holding a w:tab
  // outside w:t, which adds '\t' to that paragraph's text.
  for (int p = 0; p < 6; ++p) {
    xml += "<w:p><w:pPr><w:spacing w:after=\"120\"/><w:jc w:val=\"both\"/></w:pPr>";
    for (int r = 0; r < 4; ++r) {
      // r = 0 and 3 are bold, r = 1 is italic and coloured, and r = 2 has no properties.
      const char* props = r % 3 == 0 ? "<w:rPr><w:b/></w:rPr>" : r % 3 == 1 ? "<w:rPr><w:i/><w:color w:val=\"1F3864\"/></w:rPr>" : "";
      xml += "<w:r>" + std::string(props) + "<w:t xml:space=\"preserve\">" + words(rng, 6) + " </w:t></w:r>";
    }
    // Ids are number * 10 + p, so page 12, paragraph 3 gives 123. The "&amp;" puts an entity
    // reference into the text to be read and escaped again.
    xml += "<w:bookmarkStart w:id=\"" + std::to_string(number * 10 + p) + "\" w:name=\"b\"/>"
           "<w:r><w:tab/><w:t>" + words(rng, 3) + " &amp; co.</w:t></w:r></w:p>";
  }
  // w:numPr makes each of these three paragraphs a ListItem segment.
  for (int item = 0; item < 3; ++item) {
    xml += "<w:p><w:pPr><w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"1\"/></w:numPr></w:pPr>"
           "<w:r><w:t>" + words(rng, 8) + "</w:t></w:r></w:p>";
  }
  // Each cell paragraph of this 3x3 table closes inside w:tc and so becomes a TableCell segment.
  xml += "<w:tbl><w:tblPr><w:tblW w:w=\"0\" w:type=\"auto\"/></w:tblPr>";
  for (int row = 0; row < 3; ++row) {
    xml += "<w:tr>";
    for (int col = 0; col < 3; ++col) {
      xml += "<w:tc><w:tcPr><w:tcW w:w=\"3000\" w:type=\"dxa\"/></w:tcPr><w:p><w:r><w:t>" +
             words(rng, 3) + "</w:t></w:r></w:p></w:tc>";
    }
    xml += "</w:tr>";
  }
  xml += "</w:tbl><w:p><w:r><w:br w:type=\"page\"/></w:r></w:p>";
  return xml;
}

bool make_package(const std::filesystem::path& path, int pages) {
  // A fixed seed makes every run build the same package for a given page count.
  std::mt19937 rng(42);
  std::string body;
  for (int i = 1; i <= pages; ++i) body += page(rng, i);
  const std::string ns = "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"";
  // Random bytes barely deflate. On writing, the translated copy streams this entry with add_copy,
  // while rezip reads it into memory.
  std::string image(256 * 1024, '\0');  // photographs do not compress
  for (char& c : image) c = static_cast<char>(rng());

  auto zip = doc::ZipWriter::create();
  if (!zip) return false;
  // Only document.xml, header1.xml and footer1.xml are text parts; the styles part is padded to be
  // large but is copied like the image.
  const std::vector<std::pair<std::string, std::string>> entries = {
      {"[Content_Types].xml", "<?xml version=\"1.0\"?><Types/>"},
      {"_rels/.rels", "<?xml version=\"1.0\"?><Relationships/>"},
      {"word/document.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<w:document " +
                                ns + "><w:body>" + body + "</w:body></w:document>"},
      {"word/styles.xml", "<w:styles " + ns + ">" + std::string(20000, ' ') + "</w:styles>"},
      {"word/header1.xml", "<w:hdr " + ns + "><w:p><w:r><w:t>Confidential</w:t></w:r></w:p></w:hdr>"},
      {"word/footer1.xml", "<w:ftr " + ns + "><w:p><w:r><w:t>Page footer</w:t></w:r></w:p></w:ftr>"},
      {"word/media/image1.jpeg", image},
  };
  for (const auto& [name, content] : entries) {
    if (!zip->add(name, content, 6)) return false;
  }
  auto bytes = zip->finish();
  return bytes && doc::write_file(path, *bytes);
}

// The baseline reads and recompresses every entry at level 6 with no XML work, so the gap to
// translate is the document layer's cost.
bool rezip(const std::filesystem::path& source, const std::filesystem::path& output) {
  auto bytes = doc::read_file(source, doc::kMaxPackageBytes);
  if (!bytes) return false;
  auto in = doc::ZipReader::open(std::move(*bytes));
  auto out = doc::ZipWriter::create();
  if (!in || !out) return false;
  for (std::size_t i = 0; i < in->entry_count(); ++i) {
    auto name = in->name(i);
    auto content = in->read(i, doc::kMaxPartBytes);
    if (!name || !content || !out->add(*name, std::move(*content), 6)) return false;
  }
  auto archive = out->finish();
  return archive && doc::write_file(output, *archive);
}

// Reversing the bytes keeps each translation exactly as long as its source. It splits "é" and "ü",
// so escape_text takes its repair path for those segments.
bool translate(const std::filesystem::path& source, const std::filesystem::path& output) {
  auto document = doc::Document::open(source);
  if (!document) {
    std::fprintf(stderr, "open: %s\n", document.error().chain().c_str());
    return false;
  }
  // Translations about as long as their sources, as real ones are.
  std::vector<std::optional<std::string>> translations;
  for (const doc::Segment& segment : document->segments()) {
    std::string text = segment.text;
    std::reverse(text.begin(), text.end());
    translations.emplace_back(std::move(text));
  }
  // One entry per segment, so the count check in Document::write_translated passes.
  auto written = document->write_translated(translations, output);
  if (!written) std::fprintf(stderr, "write: %s\n", written.error().chain().c_str());
  return written.ok();
}

template <class F>
double best_seconds(int repetitions, F&& run) {
  // Starting at 1e9 lets the first run always replace it. The result is the fastest run, and any
  // failed run exits with status 1.
  double best = 1e9;
  for (int i = 0; i < repetitions; ++i) {
    const auto start = std::chrono::steady_clock::now();
    if (!run()) std::exit(1);
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const int pages = argc > 1 ? std::atoi(argv[1]) : 1000;
  const int repetitions = argc > 2 ? std::atoi(argv[2]) : 5;
  // mkdtemp replaces the trailing XXXXXX in place, which is why it gets the mutable buffer of
  // pattern.
  std::string pattern = (std::filesystem::temp_directory_path() / "docx-bench-XXXXXX").string();
  const std::filesystem::path dir = ::mkdtemp(pattern.data());
  const auto source = dir / "large.docx";
  if (!make_package(source, pages)) return 1;

  auto document = doc::Document::open(source);
  if (!document) return 1;
  // The source ends in .docx, so open chose the DOCX reader and the variant holds Docx.
  const auto& docx = std::get<doc::Document::Docx>(document->content());
  std::size_t unpacked = 0;
  if (auto zip = doc::ZipReader::open(*doc::read_file(source, doc::kMaxPackageBytes))) {
    // Sums the uncompressed sizes of all entries, images and padding included.
    for (std::size_t i = 0; i < zip->entry_count(); ++i) unpacked += zip->read(i, doc::kMaxPartBytes)->size();
  }
  std::printf("package: %d pages, %.1f MB on disk, %.1f MB unpacked, %zu segments in %zu parts\n",
              pages, static_cast<double>(std::filesystem::file_size(source)) / 1e6,
              static_cast<double>(unpacked) / 1e6, document->segments().size(), docx.parts.size());

  const double plain = best_seconds(repetitions, [&] { return rezip(source, dir / "rezipped.docx"); });
  // Timed on its own, so the report can show how much of the translated path is spent opening.
  const double open_only = best_seconds(repetitions, [&] { return doc::Document::open(source).ok(); });
  const double ours = best_seconds(repetitions, [&] { return translate(source, dir / "translated.docx"); });
  std::printf("unzip + rezip (deflate 6):        %8.1f ms\n", plain * 1e3);
  std::printf("open + write_translated:          %8.1f ms\n", ours * 1e3);
  std::printf("  of which open:                   %8.1f ms\n", open_only * 1e3);
  // Above 1 means the translated copy costs more than a plain rezip: 150 ms against 100 ms prints
  // 1.50x.
  std::printf("ratio:                            %8.2fx (target: at most 1.50x)\n", ours / plain);
  // Removes the temporary directory with the source and all outputs.
  std::filesystem::remove_all(dir);
  return 0;
}
