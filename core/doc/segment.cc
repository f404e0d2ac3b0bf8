/*
 * Gives each segment kind the fixed name sent to the user interface.
 */
#include "core/doc/segment.h"

namespace velloran_core::doc {

std::string_view wire_name(SegmentKind kind) {
  switch (kind) {
    case SegmentKind::Paragraph: return "paragraph";
    case SegmentKind::Heading: return "heading";
    case SegmentKind::ListItem: return "listItem";
    case SegmentKind::TableCell: return "tableCell";
    case SegmentKind::Cue: return "cue";
  }
  // Reached only by a value outside the enum, which then reads as a paragraph.
  return "paragraph";
}

}  // namespace velloran_core::doc
