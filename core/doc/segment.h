// One translatable unit of a document.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velloran_core::doc {

// What sort of unit a segment is. The values are fixed: the preview sends
// their names to the user interface.
enum class SegmentKind : std::uint8_t {
  Paragraph = 0,
  Heading = 1,
  ListItem = 2,
  TableCell = 3,
  Cue = 4,
};

// The name of a kind on the wire: "paragraph", "heading", "listItem",
// "tableCell" or "cue".
std::string_view wire_name(SegmentKind kind);

struct Segment {
  std::string text;                  // UTF-8 source text handed to translation
  std::optional<std::string> label;  // only subtitle cues: the timing line
  SegmentKind kind = SegmentKind::Paragraph;
};

}  // namespace velloran_core::doc
