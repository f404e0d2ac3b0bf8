/*
 * Runs expat once over a whole in-memory part and turns its callbacks into XmlEvent values for a
 * handler, attaching each tag's source bytes and offset from expat's current byte index. ScanState
 * is the state all callbacks share: it holds the handler, the CDATA flag that suppresses text, and
 * flags recording a refused entity or a handler stop. After XML_Parse returns, scan_xml reads
 * those flags and expat's error code to decide the result and fill XmlFailure. raw_attributes
 * stands apart and rereads attributes from a tag's raw bytes.
 */
#include "core/doc/xml_scan.h"

#include <expat.h>

#include <climits>

namespace velloran_core::doc {
namespace {

struct ScanState {
  std::string_view xml;
  XmlHandler* handler;
  XML_Parser parser;
  bool in_cdata = false;
  bool stopped = false;
  bool entity_declared = false;
  bool entity_skipped = false;
  std::string skipped_at;  // where the skipped reference stands
};

// Once the handler refuses an event, callbacks expat still makes before stopping deliver nothing;
// the stopped flag also lets scan_xml count the resulting abort as success.
void deliver(ScanState& state, const XmlEvent& event) {
  if (state.stopped) return;
  if (!state.handler->on_event(event)) {
    state.stopped = true;
    XML_StopParser(state.parser, XML_FALSE);
  }
}

// Valid because the whole part goes to expat in one XML_Parse call, so the byte index counts from
// the start of `xml`.
std::string_view current_bytes(const ScanState& state, std::size_t& offset) {
  offset = static_cast<std::size_t>(XML_GetCurrentByteIndex(state.parser));
  const auto count = static_cast<std::size_t>(XML_GetCurrentByteCount(state.parser));
  return state.xml.substr(offset, count);
}

void XMLCALL on_start(void* data, const XML_Char* name, const XML_Char**) {
  auto& state = *static_cast<ScanState*>(data);
  XmlEvent event{XmlEventKind::Start, name, {}, 0, {}};
  event.raw = current_bytes(state, event.offset);
  // expat reports <a/> as a start followed by an end of no bytes.
  if (event.raw.ends_with("/>")) event.kind = XmlEventKind::Empty;
  deliver(state, event);
}

void XMLCALL on_end(void* data, const XML_Char* name) {
  auto& state = *static_cast<ScanState*>(data);
  XmlEvent event{XmlEventKind::End, name, {}, 0, {}};
  event.raw = current_bytes(state, event.offset);
  if (event.raw.empty()) return;  // the end of an empty element
  deliver(state, event);
}

void XMLCALL on_text(void* data, const XML_Char* text, int length) {
  auto& state = *static_cast<ScanState*>(data);
  if (state.in_cdata) return;
  XmlEvent event{XmlEventKind::Text, {}, {}, 0, std::string_view(text, static_cast<std::size_t>(length))};
  // A run of text may reach the handler in several pieces, each with the source offset expat
  // reports for it.
  event.offset = static_cast<std::size_t>(XML_GetCurrentByteIndex(state.parser));
  deliver(state, event);
}

void XMLCALL on_cdata_start(void* data) { static_cast<ScanState*>(data)->in_cdata = true; }
void XMLCALL on_cdata_end(void* data) { static_cast<ScanState*>(data)->in_cdata = false; }

void XMLCALL on_entity_declaration(void* data, const XML_Char*, int, const XML_Char*, int,
                                   const XML_Char*, const XML_Char*, const XML_Char*,
                                   const XML_Char*) {
  auto& state = *static_cast<ScanState*>(data);
  // stopped stays false here, so scan_xml treats this abort as a failure rather than a handler
  // stop.
  state.entity_declared = true;
  XML_StopParser(state.parser, XML_FALSE);
}

std::string position(XML_Parser parser) {
  // expat counts columns from 0, so one is added.
  return " at line " + std::to_string(XML_GetCurrentLineNumber(parser)) + ", column " +
         std::to_string(XML_GetCurrentColumnNumber(parser) + 1);
}

// Behind an external DTD, expat skips a reference to an entity it has not
// seen declared rather than failing, and its text would silently go missing.
void XMLCALL on_skipped_entity(void* data, const XML_Char*, int is_parameter_entity) {
  // A parameter entity produces no text in the body, so it is let through.
  if (is_parameter_entity) return;
  auto& state = *static_cast<ScanState*>(data);
  state.entity_skipped = true;
  state.skipped_at = position(state.parser);
  XML_StopParser(state.parser, XML_FALSE);
}

// Whether the error at `index` lies within a reference begun by '&' (a bare
// ampersand, or one left unfinished): expat calls it a bad token, but it
// is text that cannot be decoded.
bool inside_reference(std::string_view xml, std::size_t index) {
  // Looks back from the error for the nearest '<', '>' or '&'; the error lies in a reference only
  // when '&' is the latest. An index at or past the end is clamped to the last byte.
  const std::size_t mark = xml.find_last_of("<>&", index < xml.size() ? index : xml.size() - 1);
  return mark != std::string_view::npos && xml[mark] == '&';
}

}  // namespace

bool scan_xml(std::string_view xml, XmlHandler& handler, XmlFailure& failure) {
  // XML_Parse takes its length as an int.
  if (xml.size() > INT_MAX) {
    failure = {"part too large", false, false};
    return false;
  }
  // UTF-8 whatever the part declares: the writer copies bytes and puts
  // UTF-8 text between them, which would corrupt a part in another encoding.
  // expat lets a UTF-16 byte-order mark win over the requested encoding.
  if (xml.starts_with("\xFF\xFE") || xml.starts_with("\xFE\xFF")) {
    failure = {"parts encoded in UTF-16 are not supported", false, false};
    return false;
  }
  XML_Parser parser = XML_ParserCreate("UTF-8");
  if (parser == nullptr) {
    failure = {"out of memory", false, false};
    return false;
  }
  ScanState state{xml, &handler, parser, false, false, false, false, {}};
  XML_SetUserData(parser, &state);
  XML_SetElementHandler(parser, on_start, on_end);
  XML_SetCharacterDataHandler(parser, on_text);
  XML_SetCdataSectionHandler(parser, on_cdata_start, on_cdata_end);
  XML_SetEntityDeclHandler(parser, on_entity_declaration);
  XML_SetSkippedEntityHandler(parser, on_skipped_entity);

  // A single call with the final flag set, so expat also checks that the part is complete.
  const XML_Status status = XML_Parse(parser, xml.data(), static_cast<int>(xml.size()), XML_TRUE);
  // A handler stop makes XML_Parse return an error status, which stopped turns into success; the
  // entity callbacks stop without setting stopped, so they fail.
  const bool ok = !state.entity_declared && !state.entity_skipped &&
                  (status == XML_STATUS_OK || state.stopped);
  if (state.entity_declared) {
    failure = {"entity declarations are not supported at line " +
                   std::to_string(XML_GetCurrentLineNumber(parser)),
               false, false};
  } else if (state.entity_skipped) {
    // Reported as a bad reference, like an undefined entity found without an external DTD.
    failure = {XML_ErrorString(XML_ERROR_UNDEFINED_ENTITY) + state.skipped_at, true, false};
  } else if (!ok) {
    const XML_Error code = XML_GetErrorCode(parser);
    failure.message = std::string(XML_ErrorString(code)) + position(parser);
    failure.bad_reference =
        code == XML_ERROR_UNDEFINED_ENTITY || code == XML_ERROR_BAD_CHAR_REF ||
        (code == XML_ERROR_INVALID_TOKEN &&
         inside_reference(xml, static_cast<std::size_t>(XML_GetCurrentByteIndex(parser))));
    // These codes mean the input ran out: before the root element closed, inside a tag or other
    // token, or in the middle of a multi-byte character.
    failure.ended_early = code == XML_ERROR_NO_ELEMENTS || code == XML_ERROR_UNCLOSED_TOKEN ||
                          code == XML_ERROR_PARTIAL_CHAR;
  }
  XML_ParserFree(parser);
  // `failure` is written only when false is returned.
  return ok;
}

// Example: for <w:t xml:space="preserve"> the name "w:t" is skipped, then "xml:space" is read up
// to '=', the '"' after it becomes the quote, and the value runs to the next '"', giving
// "preserve"; the scan then stops at '>'.
std::vector<RawAttribute> raw_attributes(std::string_view tag) {
  std::vector<RawAttribute> attributes;
  const auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  std::size_t i = 1;  // past '<'
  while (i < tag.size() && !is_space(tag[i]) && tag[i] != '/' && tag[i] != '>') ++i;
  for (;;) {
    while (i < tag.size() && is_space(tag[i])) ++i;
    if (i >= tag.size() || tag[i] == '/' || tag[i] == '>') break;
    const std::size_t name_start = i;
    while (i < tag.size() && !is_space(tag[i]) && tag[i] != '=') ++i;
    const std::string_view name = tag.substr(name_start, i - name_start);
    while (i < tag.size() && (is_space(tag[i]) || tag[i] == '=')) ++i;
    if (i >= tag.size()) break;
    // The value ends at the next matching quote, so a '>' or '/' inside it does not end the scan.
    const char quote = tag[i];
    const std::size_t value_start = i + 1;
    const std::size_t value_end = tag.find(quote, value_start);
    if (value_end == std::string_view::npos) break;
    attributes.push_back({name, tag.substr(value_start, value_end - value_start), quote});
    i = value_end + 1;
  }
  return attributes;
}

}  // namespace velloran_core::doc
