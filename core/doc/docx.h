// Word documents (Office Open XML): paragraphs as segments, and a translated
// copy in which only the content of the text elements changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/doc/error.h"
#include "core/doc/segment.h"

namespace velloran_core::doc::docx {

// What the writer does with one w:t element.
enum class Role : std::uint8_t {
  Fill,   // first w:t of a translated paragraph: receives the whole text
  Clear,  // later w:t of that paragraph: emptied
  Leave,  // w:t of a paragraph without a segment: written back unchanged
};

struct TNode {
  Role role = Role::Leave;
  std::size_t segment = 0;  // meaningful for Fill and Clear
  // Where the element lies in the part as read: its start tag (or empty
  // element) [begin, open_end) and its end tag [close_begin, end).
  std::uint32_t begin = 0;
  std::uint32_t open_end = 0;
  std::uint32_t close_begin = 0;
  std::uint32_t end = 0;
};

// The w:t elements of one XML part, in document order.
struct PartMap {
  std::string name;  // entry name, such as "word/document.xml"
  std::vector<TNode> nodes;
  // Identifies the bytes the map was made from: a part found unchanged is
  // rewritten from the recorded positions without parsing it again.
  std::size_t source_size = 0;
  std::uint64_t source_hash = 0;
};

// The fingerprint of a part's bytes stored in PartMap.
std::uint64_t part_hash(std::string_view xml);

struct DocxDoc {
  std::filesystem::path path;
  std::vector<Segment> segments;
  std::vector<PartMap> parts;

  static Result<DocxDoc> open(const std::filesystem::path& path);

  // Writes the translated package to `output`, re-reading the source. The
  // caller passes one entry per segment.
  Result<void> write_translated(std::span<const std::optional<std::string>> translations,
                                const std::filesystem::path& output) const;
};

// The parts that hold text, in reading order, from the archive's entry names.
std::vector<std::string> text_part_names(const std::vector<std::string>& entry_names);

// Appends the paragraphs of one part to `segments` and returns its node map
// (named `name`). Errors: "xml: {}" or "xml text: {}".
Result<PartMap> extract_part(const std::string& name, std::string_view xml,
                             std::vector<Segment>& segments);

// Whether a paragraph style id names a heading.
bool is_heading_style(std::string_view style);

// A w:t start tag with every attribute of `tag` but xml:space, in order,
// followed by xml:space="preserve".
std::string preserve_space(std::string_view tag);

// The part rewritten with the translations put into its w:t elements. A
// part that differs from the one the map was made from is parsed again.
// Errors: "xml: {}" or "unterminated <w:t>".
Result<std::string> rewrite_part(std::string_view xml, const PartMap& map,
                                 const std::vector<Segment>& segments,
                                 std::span<const std::optional<std::string>> translations);

// Text as it may stand in an element's content: the five XML special
// characters as entity references, characters that XML 1.0 cannot carry
// left out and ill-formed UTF-8 repaired, so that a model's stray control
// character cannot make the whole package unreadable.
std::string escape_text(std::string_view text);

}  // namespace velloran_core::doc::docx
