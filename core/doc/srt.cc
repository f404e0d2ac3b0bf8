/*
 * Reads SRT and WebVTT alike by grouping non-blank lines: a group with a "-->" line followed by at
 * least one more line becomes a CueBlock plus a Cue segment, while any other group, a WEBVTT
 * header for one, goes to the raw text. render writes heads verbatim and passes translations
 * through cue_text, which removes blank lines and wraps one-line translations.
 */
#include "core/doc/srt.h"

#include <algorithm>

#include "core/doc/lines.h"
#include "platform/text.h"

namespace velloran_core::doc::srt {
namespace {

std::string join_lines(std::span<const std::string_view> lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    out += lines[i];
  }
  return out;
}

// A blank line ends a cue in both formats, so none may stand inside a cue's
// text: the lines around one are joined by a single line break.
std::string without_blank_lines(std::string_view text) {
  const std::vector<std::string_view> lines = split_lines(text);
  // The fast path returns the text untouched, "\r" included; only when a blank line is found is
  // each line rebuilt with "\n".
  if (std::none_of(lines.begin(), lines.end(), [](auto line) { return platform::is_blank(line); })) {
    return std::string(text);
  }
  std::string out;
  for (std::string_view line : lines) {
    if (platform::is_blank(line)) continue;
    if (!out.empty()) out += '\n';
    out += line;
  }
  return out;
}

}  // namespace

Result<Parsed> parse(std::string_view text) {
  const std::vector<std::string_view> lines = split_lines(text);
  Parsed parsed;
  std::string raw;
  std::size_t i = 0;
  while (i < lines.size()) {
    if (platform::is_blank(lines[i])) {
      // Each blank line is kept as a bare "\n", dropping any spaces on it.
      raw += '\n';
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < lines.size() && !platform::is_blank(lines[end])) ++end;
    const std::span<const std::string_view> group(lines.data() + i, end - i);
    // The blank line ending the group is not added to raw: a raw group gets its "\n" below, and
    // render ends each cue with "\n\n".
    i = end < lines.size() ? end + 1 : end;  // the blank line ending the group

    const auto timing = std::find_if(group.begin(), group.end(), [](std::string_view line) {
      return line.find("-->") != std::string_view::npos;
    });
    const std::size_t p = static_cast<std::size_t>(timing - group.begin());
    // For ["1", "00:00:01,000 --> 00:00:02,000", "Hello"], p is 1: the head is the first two lines
    // and the text is "Hello", with line_count 1.
    if (timing != group.end() && p + 1 < group.size()) {
      if (!raw.empty()) {
        parsed.blocks.emplace_back(std::in_place_type<RawBlock>, RawBlock{std::move(raw)});
        raw.clear();
      }
      Segment segment;
      segment.text = join_lines(group.subspan(p + 1));
      segment.label = std::string(platform::trim(group[p]));
      segment.kind = SegmentKind::Cue;
      parsed.blocks.push_back(
          CueBlock{join_lines(group.first(p + 1)), parsed.segments.size(), group.size() - p - 1});
      parsed.segments.push_back(std::move(segment));
    } else {
      for (std::string_view line : group) {
        raw += line;
        raw += '\n';
      }
      raw += '\n';
    }
  }
  if (!raw.empty()) parsed.blocks.emplace_back(std::in_place_type<RawBlock>, RawBlock{std::move(raw)});
  if (parsed.segments.empty()) return fail_with("no subtitle cues found");
  return parsed;
}

std::string cue_text(std::string_view translation, std::size_t source_lines) {
  const std::string joined = without_blank_lines(platform::trim(translation));
  const std::string_view s = joined;
  if (s.find('\n') != std::string_view::npos || source_lines < 2) return joined;
  const std::vector<std::string_view> words = platform::split_words(s);
  if (words.size() < 2) return std::string(s);

  const std::size_t max_lines = std::min<std::size_t>(source_lines, 3);
  // For "aaa bbb ccc ddd" (15 chars) over 2 source lines, width is 15 / 2 + 1 = 8: "aaa bbb"
  // reaches 7, and adding "ccc" would reach 11, so it breaks, giving "aaa bbb\nccc ddd".
  const std::size_t width = platform::count_chars(s) / max_lines + 1;
  std::string out(words[0]);
  std::size_t lines = 1;
  std::size_t line_chars = platform::count_chars(words[0]);
  for (std::size_t k = 1; k < words.size(); ++k) {
    const std::size_t w = platform::count_chars(words[k]);
    // After max_lines lines, the remaining words all stay on the last line.
    if (lines < max_lines && line_chars + 1 + w >= width) {
      out += '\n';
      ++lines;
      line_chars = w;
    } else {
      out += ' ';
      line_chars += 1 + w;
    }
    out += words[k];
  }
  return out;
}

std::string render(const std::vector<Block>& blocks, const std::vector<Segment>& segments,
                   std::span<const std::optional<std::string>> translations) {
  std::string out;
  for (const Block& block : blocks) {
    if (const auto* raw = std::get_if<RawBlock>(&block)) {
      out += raw->text;
      continue;
    }
    const auto& cue = std::get<CueBlock>(block);
    out += cue.head;
    out += '\n';
    const std::optional<std::string>& translation = translations[cue.segment];
    // An absent translation keeps the source text as it was, not re-wrapped; the cue always ends
    // with a blank line.
    out += translation ? cue_text(*translation, cue.line_count) : segments[cue.segment].text;
    out += "\n\n";
  }
  return out;
}

}  // namespace velloran_core::doc::srt
