// Plain text and Markdown: blocks at blank lines, fenced code kept as it is.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/doc/error.h"
#include "core/doc/segment.h"

namespace velloran_core::doc::plain {

// Text copied verbatim; it already ends with its line breaks.
struct RawBlock {
  std::string text;
};

// Written as the segment's output text and one "\n".
struct SegmentRef {
  std::size_t segment = 0;
};

using Block = std::variant<RawBlock, SegmentRef>;

struct PlainDoc {
  std::vector<Block> blocks;
  std::vector<Segment> segments;
  std::filesystem::path path;

  // Reads a UTF-8 text or Markdown file; fails with "reading {path}" or
  // "no translatable text found".
  static Result<PlainDoc> open(const std::filesystem::path& path);
};

// Splits a text into blocks and segments (which may be none).
PlainDoc split(std::string_view text);

// The kind a block's text suggests: heading, list item or paragraph.
SegmentKind kind_of(std::string_view segment_text);

// The translated file's text; an absent translation keeps the source text.
std::string render(const std::vector<Block>& blocks, const std::vector<Segment>& segments,
                   std::span<const std::optional<std::string>> translations);

}  // namespace velloran_core::doc::plain
