/*
 * Turns plain text or Markdown into an ordered list of blocks, each either raw text copied
 * verbatim or a reference to one segment, so that render can rebuild the file by walking the
 * blocks and swapping in translations. split groups consecutive non-blank lines into one segment,
 * turns each blank line into its own raw block and keeps fenced code, fences included, as one raw
 * block. open reads the file within kMaxTextFileBytes, refuses invalid UTF-8 and then splits.
 */
#include "core/doc/plain.h"

#include "core/doc/file_io.h"
#include "core/doc/limits.h"
#include "core/doc/lines.h"
#include "platform/text.h"
#include "platform/platform.h"
#include "platform/utf8.h"

namespace velloran_core::doc::plain {
namespace {

bool is_fence(std::string_view line) {
  const std::string_view t = platform::trim_start(line);
  return t.starts_with("```") || t.starts_with("~~~");
}

// "1. ", "12. " or "123. " at the start, as the first ". " of the text.
bool is_numbered(std::string_view t) {
  // npos, when no ". " exists, is above 3 and so rejected; "12. Go" gives dot 2 and passes, while
  // "1.5. x" fails on its ".".
  const std::size_t dot = t.find(". ");
  if (dot < 1 || dot > 3) return false;
  for (std::size_t i = 0; i < dot; ++i) {
    if (t[i] < '0' || t[i] > '9') return false;
  }
  return true;
}

}  // namespace

SegmentKind kind_of(std::string_view segment_text) {
  const std::string_view t = platform::trim_start(segment_text);
  if (t.starts_with('#')) return SegmentKind::Heading;
  if (t.starts_with("- ") || t.starts_with("* ") || t.starts_with("+ ")) {
    return SegmentKind::ListItem;
  }
  if (is_numbered(t)) return SegmentKind::ListItem;
  return SegmentKind::Paragraph;
}

PlainDoc split(std::string_view text) {
  PlainDoc doc;
  std::string paragraph;
  std::string raw;
  bool in_fence = false;

  // The segment is trimmed at its end, dropping its final "\n"; its block records segments.size()
  // before the push, which is the new segment's index.
  const auto flush_paragraph = [&] {
    if (!platform::is_blank(paragraph)) {
      Segment segment;
      segment.text = std::string(platform::trim_end(paragraph));
      segment.kind = kind_of(segment.text);
      doc.blocks.emplace_back(std::in_place_type<SegmentRef>, SegmentRef{doc.segments.size()});
      doc.segments.push_back(std::move(segment));
    }
    paragraph.clear();
  };
  const auto emit_raw = [&] {
    doc.blocks.emplace_back(std::in_place_type<RawBlock>, RawBlock{std::move(raw)});
    raw.clear();
  };

  for (std::string_view line : split_lines(text)) {
    // An unclosed fence keeps everything to the end of the text in raw, which is emitted after the
    // loop.
    if (is_fence(line)) {
      flush_paragraph();
      raw += line;
      raw += '\n';
      if (in_fence) emit_raw();
      in_fence = !in_fence;
    } else if (in_fence) {
      raw += line;
      raw += '\n';
    } else if (!platform::is_blank(line)) {
      paragraph += line;
      paragraph += '\n';
    } else {
      flush_paragraph();
      raw += line;
      raw += '\n';
      emit_raw();
    }
  }
  flush_paragraph();
  if (!raw.empty()) emit_raw();
  return doc;
}

Result<PlainDoc> PlainDoc::open(const std::filesystem::path& path) {
  const std::string context = "reading " + platform::path_to_text(path);
  auto content = read_file(path, kMaxTextFileBytes);
  if (!content) return fail_with(context, std::move(content).error());
  if (!platform::is_valid_utf8(*content)) {
    return fail_with(context, Error("stream did not contain valid UTF-8"));
  }
  PlainDoc doc = split(*content);
  if (doc.segments.empty()) return fail_with("no translatable text found");
  doc.path = path;
  return doc;
}

std::string render(const std::vector<Block>& blocks, const std::vector<Segment>& segments,
                   std::span<const std::optional<std::string>> translations) {
  std::string out;
  for (const Block& block : blocks) {
    if (const auto* raw = std::get_if<RawBlock>(&block)) {
      out += raw->text;
      continue;
    }
    const std::size_t i = std::get<SegmentRef>(block).segment;
    // Trimming the translation's end leaves the added "\n" as its only line break; translations
    // must hold an entry for every segment index.
    out += translations[i] ? platform::trim_end(*translations[i]) : std::string_view(segments[i].text);
    out += '\n';
  }
  return out;
}

}  // namespace velloran_core::doc::plain
