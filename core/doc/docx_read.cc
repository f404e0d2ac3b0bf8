/*
 * Reads a DOCX package into segments plus one map of w:t elements per text part. open reads the
 * whole file, lists the ZIP entries and picks the text parts in a fixed order: main document,
 * headers, footers, then footnotes, endnotes and comments. Each part goes to extract_part, which
 * feeds scan_xml events to a PartExtractor. The extractor builds each paragraph's text from w:t
 * content, breaks and tabs, and records every w:t's byte offsets. A paragraph that closes with
 * non-blank text becomes a Segment. All parts append to one segments vector, so the segment
 * numbers in every map are global.
 */
#include <algorithm>
#include <functional>

#include "core/doc/docx.h"
#include "core/doc/file_io.h"
#include "core/doc/limits.h"
#include "platform/text.h"
#include "core/doc/xml_scan.h"
#include "core/doc/zip_archive.h"
#include "platform/platform.h"
#include "platform/utf8.h"

namespace velloran_core::doc::docx {
namespace {

// Collects paragraphs and w:t nodes from the events of one part.
class PartExtractor : public XmlHandler {
 public:
  // Keeps a reference to the caller's vector and appends to it; the vector must outlive the
  // extractor.
  explicit PartExtractor(std::vector<Segment>& segments) : segments_(segments) {}

  // Always returns true, so only an XML error stops the scan.
  bool on_event(const XmlEvent& e) override {
    switch (e.kind) {
      case XmlEventKind::Start:
        if (e.name == "w:p") {
          start_paragraph();
        } else if (e.name == "w:t") {
          open_nodes_.push_back(add_node(e));
          inside_text_ = true;
        } else if (e.name == "w:tc") {
          ++cell_depth_;
        } else if (e.name == "w:numPr") {
          list_item_ = true;
        }
        break;
      case XmlEventKind::Empty:
        if (e.name == "w:t") {
          // An empty w:t ends where it starts, with close_begin == end == open_end. The writer
          // takes open_end == end as the sign of an empty element and must add its own end tag.
          TNode& node = nodes_[add_node(e)];
          node.close_begin = node.end = node.open_end;
        } else if (e.name == "w:numPr") {
          list_item_ = true;
        } else if (e.name == "w:pStyle") {
          set_style(e.raw);
        } else if (e.name == "w:br" && !inside_text_) {
          text_ += '\n';
        } else if (e.name == "w:tab" && !inside_text_) {
          text_ += '\t';
        }
        break;
      case XmlEventKind::End:
        if (e.name == "w:t") {
          inside_text_ = false;
          // An end tag with no recorded start leaves every node as it was.
          if (!open_nodes_.empty()) {
            TNode& node = nodes_[open_nodes_.back()];
            open_nodes_.pop_back();
            node.close_begin = static_cast<std::uint32_t>(e.offset);
            node.end = static_cast<std::uint32_t>(e.offset + e.raw.size());
          }
        } else if (e.name == "w:tc") {
          if (cell_depth_ > 0) --cell_depth_;
        } else if (e.name == "w:p") {
          // The kind is taken before any state changes. If a paragraph was interrupted, its saved
          // state comes back: outer start (1), inner start (2, outer saved), inner end (1, outer
          // resumed), outer end (0). The > 0 test keeps a stray </w:p> from wrapping the count.
          end_paragraph(paragraph_kind());
          if (open_paragraphs_ > 0 && --open_paragraphs_ > 0) resume_outer_paragraph();
        }
        break;
      case XmlEventKind::Text:
        // Text outside w:t, such as field instructions, never reaches the segment.
        if (inside_text_) text_ += e.text;
        break;
    }
    return true;
  }

  bool inside_text() const { return inside_text_; }

  // Flushes any text still collected at the end of the part. Size and hash let the writer splice
  // the part without parsing it again.
  PartMap finish(const std::string& name, std::string_view xml) {
    end_paragraph(SegmentKind::Paragraph);
    return PartMap{name, std::move(nodes_), xml.size(), part_hash(xml)};
  }

 private:
  // The node index is recorded in paragraph_nodes_ so that end_paragraph can later give it a role;
  // begin and open_end span the start tag.
  std::size_t add_node(const XmlEvent& e) {
    TNode node;
    node.begin = static_cast<std::uint32_t>(e.offset);
    node.open_end = static_cast<std::uint32_t>(e.offset + e.raw.size());
    paragraph_nodes_.push_back(nodes_.size());
    nodes_.push_back(node);
    return nodes_.size() - 1;
  }

  void set_style(std::string_view tag) {
    style_.reset();
    for (const RawAttribute& attribute : raw_attributes(tag)) {
      // When several w:val attributes appear, the last one wins.
      if (attribute.name == "w:val") style_ = platform::to_utf8_lossy(attribute.value);
    }
  }

  // A paragraph inside another (a text box in a run) is a segment of its own,
  // so its text stays in the box; the outer paragraph goes on around it.
  void start_paragraph() {
    // The first paragraph only counts. A nested one saves the outer paragraph's text, nodes, list
    // flag and style, so the inner one starts clean.
    if (open_paragraphs_++ == 0) return;
    outer_.push_back({std::move(text_), std::move(paragraph_nodes_), list_item_, std::move(style_)});
    text_.clear();
    paragraph_nodes_.clear();
    list_item_ = false;
    style_.reset();
  }

  void resume_outer_paragraph() {
    if (outer_.empty()) return;
    OuterParagraph& outer = outer_.back();
    text_ = std::move(outer.text);
    paragraph_nodes_ = std::move(outer.nodes);
    list_item_ = outer.list_item;
    style_ = std::move(outer.style);
    outer_.pop_back();
  }

  SegmentKind paragraph_kind() const {
    // Table cell comes before list and heading: a heading-styled list paragraph in a cell is
    // TableCell, and a Heading1 paragraph with numPr is ListItem.
    if (cell_depth_ > 0) return SegmentKind::TableCell;
    if (list_item_) return SegmentKind::ListItem;
    if (style_ && is_heading_style(*style_)) return SegmentKind::Heading;
    return SegmentKind::Paragraph;
  }

  void end_paragraph(SegmentKind kind) {
    // A blank paragraph adds no segment, and its nodes keep Role::Leave, so the writer copies them
    // unchanged. The index is taken before the push.
    if (!platform::is_blank(text_)) {
      const std::size_t index = segments_.size();
      Segment segment;
      segment.text = std::move(text_);
      segment.kind = kind;
      segments_.push_back(std::move(segment));
      for (std::size_t i = 0; i < paragraph_nodes_.size(); ++i) {
        TNode& node = nodes_[paragraph_nodes_[i]];
        // Runs "Hello ", "big ", "world" make one segment "Hello big world". The first w:t gets
        // the whole translation and the other two are emptied.
        node.role = i == 0 ? Role::Fill : Role::Clear;
        node.segment = index;
      }
    }
    // State is reset even when no segment was added, so nothing carries into the next paragraph.
    text_.clear();
    paragraph_nodes_.clear();
    list_item_ = false;
    style_.reset();
  }

  struct OuterParagraph {
    std::string text;
    std::vector<std::size_t> nodes;
    bool list_item;
    std::optional<std::string> style;
  };

  std::vector<Segment>& segments_;
  std::vector<TNode> nodes_;
  std::vector<OuterParagraph> outer_;  // paragraphs interrupted by a nested one
  std::size_t open_paragraphs_ = 0;
  std::vector<std::size_t> paragraph_nodes_;
  std::vector<std::size_t> open_nodes_;  // w:t start tags awaiting their end
  std::string text_;
  std::optional<std::string> style_;
  int cell_depth_ = 0;
  bool list_item_ = false;
  bool inside_text_ = false;
};

std::vector<std::string> sorted_with_prefix(const std::vector<std::string>& names,
                                            std::string_view prefix) {
  std::vector<std::string> found;
  for (const std::string& name : names) {
    if (name.starts_with(prefix) && name.ends_with(".xml")) found.push_back(name);
  }
  // Sorting is by bytes, so "header10.xml" comes before "header2.xml".
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace

// Compared together with source_size in rewrite_part to decide whether splicing is possible.
std::uint64_t part_hash(std::string_view xml) { return std::hash<std::string_view>{}(xml); }

bool is_heading_style(std::string_view style) {
  const std::string s = platform::ascii_lower(style);
  // Matches after lower-casing: "Heading1", "Title", "Subtitle", any id containing "berschrift",
  // and ids starting with "titre".
  return s.starts_with("heading") || s == "title" || s == "subtitle" ||
         s.find("berschrift") != std::string::npos || s.starts_with("titre");
}

std::vector<std::string> text_part_names(const std::vector<std::string>& entry_names) {
  const auto present = [&](std::string_view name) {
    return std::find(entry_names.begin(), entry_names.end(), name) != entry_names.end();
  };
  std::vector<std::string> parts;
  // A package without word/document.xml still gets its headers, footers and notes. If none of
  // these parts exists, the list is empty and open fails for lack of text.
  if (present("word/document.xml")) parts.emplace_back("word/document.xml");
  for (std::string_view prefix : {"word/header", "word/footer"}) {
    for (std::string& name : sorted_with_prefix(entry_names, prefix)) parts.push_back(std::move(name));
  }
  for (std::string_view name : {"word/footnotes.xml", "word/endnotes.xml", "word/comments.xml"}) {
    if (present(name)) parts.emplace_back(name);
  }
  return parts;
}

Result<PartMap> extract_part(const std::string& name, std::string_view xml,
                             std::vector<Segment>& segments) {
  // On failure, segments appended by this part are dropped: if two paragraphs were added before
  // the error, resize removes both.
  const std::size_t first_new = segments.size();
  PartExtractor extractor(segments);
  XmlFailure failure;
  if (!scan_xml(xml, extractor, failure)) {
    segments.resize(first_new);
    // The "xml text: " prefix is used only when a bad reference was found inside a w:t.
    const bool in_text = failure.bad_reference && extractor.inside_text();
    return fail_with((in_text ? "xml text: " : "xml: ") + failure.message);
  }
  return extractor.finish(name, xml);
}

Result<DocxDoc> DocxDoc::open(const std::filesystem::path& path) {
  bool open_failed = false;
  // open_failed separates "could not open" from other read failures, so each gets its own message
  // prefix.
  auto bytes = read_file(path, kMaxPackageBytes, &open_failed);
  if (!bytes && open_failed) {
    return fail_with("opening " + platform::path_to_text(path), std::move(bytes).error());
  }
  if (!bytes) return fail_with("reading docx zip", std::move(bytes).error());
  auto zip = ZipReader::open(std::move(*bytes));
  if (!zip) return fail_with("reading docx zip", std::move(zip).error());

  std::vector<std::string> names;
  names.reserve(zip->entry_count());
  for (std::size_t i = 0; i < zip->entry_count(); ++i) {
    auto name = zip->name(i);
    if (!name) return platform::fail(std::move(name).error());
    names.push_back(std::move(*name));
  }

  DocxDoc doc;
  doc.path = path;
  // One allowance for all the text parts: what they hold is kept as
  // segments and node maps, so many parts must not add up without bound.
  std::size_t allowance = kMaxPartBytes;
  for (const std::string& part : text_part_names(names)) {
    // text_part_names returns only names present in the archive, so entry always points at a real
    // index.
    const auto entry = std::find(names.begin(), names.end(), part);
    auto content = zip->read(static_cast<std::size_t>(entry - names.begin()), allowance);
    if (!content) return platform::fail(std::move(content).error());
    allowance -= content->size();
    auto map = extract_part(part, *content, doc.segments);
    if (!map) return fail_with("parsing " + part, std::move(map).error());
    doc.parts.push_back(std::move(*map));
  }
  // This check keeps the promise in document.h that a document has at least one segment.
  if (doc.segments.empty()) return fail_with("no translatable text found in document");
  return doc;
}

}  // namespace velloran_core::doc::docx
