// SRT and WebVTT subtitles: one parser and one writer for both formats.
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

namespace velloran_core::doc::srt {

// Text copied verbatim; it already ends with its line breaks.
struct RawBlock {
  std::string text;
};

// A cue: everything up to and including its timing line, then its text,
// which is segment `segment` and had `line_count` lines in the source.
struct CueBlock {
  std::string head;
  std::size_t segment = 0;
  std::size_t line_count = 0;
};

using Block = std::variant<RawBlock, CueBlock>;

struct Parsed {
  std::vector<Block> blocks;
  std::vector<Segment> segments;
};

// An opened subtitle file.
struct SrtDoc {
  std::vector<Block> blocks;
  std::vector<Segment> segments;
  std::string extension;  // "srt" or "vtt"
  std::filesystem::path path;
};

// Splits a subtitle text into blocks; fails with "no subtitle cues found"
// when it holds no cue.
Result<Parsed> parse(std::string_view text);

// The translated file's text; an absent translation keeps the cue's text.
std::string render(const std::vector<Block>& blocks, const std::vector<Segment>& segments,
                   std::span<const std::optional<std::string>> translations);

// A cue's translated text, trimmed and without blank lines (which would end
// the cue): a single-line translation of a cue that had several lines is
// spread over at most three lines of similar length.
std::string cue_text(std::string_view translation, std::size_t source_lines);

}  // namespace velloran_core::doc::srt
