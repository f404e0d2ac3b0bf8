// A stream of XML events over a part held in memory, through expat, with
// each event's exact bytes so that untouched markup can be copied verbatim.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace velloran_core::doc {

enum class XmlEventKind { Start, End, Empty, Text };

struct XmlEvent {
  XmlEventKind kind;
  std::string_view name;  // element name as written, prefix included
  std::string_view raw;   // the event's bytes in the source (Start, End, Empty)
  std::size_t offset;     // where those bytes begin
  std::string_view text;  // a piece of decoded character data (Text)
};

class XmlHandler {
 public:
  virtual ~XmlHandler() = default;
  // Returns false to stop the scan.
  virtual bool on_event(const XmlEvent& event) = 0;
};

struct XmlFailure {
  std::string message;  // expat's message with the line and column
  bool bad_reference = false;  // an undefined, malformed or bare reference
  bool ended_early = false;    // the input ended inside an element
};

// Delivers the events of `xml`, read as UTF-8, in order. Text in CDATA sections, comments,
// processing instructions and declarations produce no event. Entity
// declarations are refused: what an entity expands to has no bytes of its
// own in the part, so it could not be copied back. Returns false with
// `failure` filled when the XML is malformed; a scan stopped by the handler
// returns true.
bool scan_xml(std::string_view xml, XmlHandler& handler, XmlFailure& failure);

struct RawAttribute {
  std::string_view name;
  std::string_view value;  // as written: entities not decoded
  char quote;              // the quote character it was written with
};

// The attributes of a start tag or empty element as written, in their
// order. The tag must be well-formed.
std::vector<RawAttribute> raw_attributes(std::string_view tag);

}  // namespace velloran_core::doc
