// An opened document of any supported type: its segments, and writing a
// translated copy of it.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include "core/doc/docx.h"
#include "core/doc/error.h"
#include "core/doc/plain.h"
#include "core/doc/segment.h"
#include "core/doc/srt.h"

namespace velloran_core::doc {

class Document {
 public:
  using Docx = docx::DocxDoc;
  using Srt = srt::SrtDoc;
  using Plain = plain::PlainDoc;
  using Content = std::variant<Docx, Srt, Plain>;

  // Opens a file by its lower-cased extension: docx; srt or vtt; txt, md or
  // markdown. The content is never inspected to choose.
  static Result<Document> open(const std::filesystem::path& path);

  // The segments in reading order; there is always at least one.
  std::span<const Segment> segments() const;

  // Writes the translated copy to `output`, one optional translation per
  // segment (absent: keep the source text). The output appears only once
  // complete, so it may name the source file itself.
  Result<void> write_translated(std::span<const std::optional<std::string>> translations,
                                const std::filesystem::path& output) const;

  const Content& content() const { return content_; }

 private:
  explicit Document(Content content) : content_(std::move(content)) {}

  Content content_;
};

// The extension that chooses the reader: lower-cased ASCII, empty when the
// name has none.
std::string file_type(const std::filesystem::path& path);

}  // namespace velloran_core::doc
