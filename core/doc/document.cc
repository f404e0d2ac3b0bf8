/*
 * Chooses a reader from the file's extension and keeps the opened document in a variant, so the
 * reader picked by open also decides the writer used by write_translated. Subtitle files are read
 * whole, checked to be UTF-8 and parsed here. Subtitle and plain outputs share one helper that
 * puts the output path into its errors. Extensions come from the last named path component and are
 * lower-cased, so "NOTES.TXT" and "notes.txt/." both give "txt".
 */
#include "core/doc/document.h"

#include "core/doc/file_io.h"
#include "core/doc/limits.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "platform/utf8.h"

namespace velloran_core::doc {
namespace {

// Merges the three lambdas in write_translated into one visitor with one operator() per
// alternative; the deduction guide below lets it be built from braces without naming the lambda
// types.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// Both .srt and .vtt go through srt::parse, and the extension is stored in the result. Read and
// UTF-8 failures are prefixed with "reading <path>", while parse errors pass through unprefixed.
Result<Document::Srt> open_subtitles(const std::filesystem::path& path, std::string extension) {
  const std::string context = "reading " + platform::path_to_text(path);
  auto text = read_file(path, kMaxTextFileBytes);
  if (!text) return fail_with(context, std::move(text).error());
  if (!platform::is_valid_utf8(*text)) {
    return fail_with(context, Error("stream did not contain valid UTF-8"));
  }
  auto parsed = srt::parse(*text);
  if (!parsed) return platform::fail(std::move(parsed).error());
  return Document::Srt{std::move(parsed->blocks), std::move(parsed->segments), std::move(extension), path};
}

Result<void> write_text(const std::filesystem::path& output, const std::string& text) {
  if (auto written = write_file(output, text); !written) {
    return fail_with("writing " + platform::path_to_text(output), std::move(written).error());
  }
  return {};
}

// The last component that names something: "notes.txt/" and "notes.txt/."
// still name notes.txt. Empty for a root, "..", or a path without names.
std::string final_name(const std::filesystem::path& path) {
  std::string name;
  // Walking relative_path skips the root name and root directory, so "/" yields no names and an
  // empty result.
  for (const std::filesystem::path& component : path.relative_path()) {
    if (component.empty() || component == ".") continue;
    name = component.string();
  }
  // A final ".." gives empty, so "a/.." has no type, while "../a.txt" still gives "a.txt".
  return name == ".." ? std::string() : name;
}

}  // namespace

std::string file_type(const std::filesystem::path& path) {
  const std::string text = final_name(path);
  if (text.empty()) return {};
  // The last dot counts, so "report.tar.docx" gives "docx". A leading dot, as in ".docx", means no
  // extension, and "notes." gives an empty extension.
  const std::size_t dot = text.rfind('.');
  if (dot == std::string::npos || dot == 0) return {};
  const std::string_view extension = std::string_view(text).substr(dot + 1);
  // An extension that is not valid UTF-8 counts as none, and open then rejects it as "unsupported
  // file type: .".
  if (!platform::is_valid_utf8(extension)) return {};
  return platform::ascii_lower(extension);
}

Result<Document> Document::open(const std::filesystem::path& path) {
  const std::string type = file_type(path);
  if (type == "docx") {
    auto doc = docx::DocxDoc::open(path);
    if (!doc) return platform::fail(std::move(doc).error());
    return Document(std::move(*doc));
  }
  if (type == "srt" || type == "vtt") {
    auto doc = open_subtitles(path, type);
    if (!doc) return platform::fail(std::move(doc).error());
    return Document(std::move(*doc));
  }
  if (type == "txt" || type == "md" || type == "markdown") {
    auto doc = plain::PlainDoc::open(path);
    if (!doc) return platform::fail(std::move(doc).error());
    return Document(std::move(*doc));
  }
  return fail_with("unsupported file type: ." + type);
}

std::span<const Segment> Document::segments() const {
  return std::visit([](const auto& doc) { return std::span<const Segment>(doc.segments); }, content_);
}

Result<void> Document::write_translated(std::span<const std::optional<std::string>> translations,
                                        const std::filesystem::path& output) const {
  // The count is checked before visiting, so every writer can index translations by segment
  // number.
  const std::size_t count = segments().size();
  if (translations.size() != count) {
    return fail_with(std::to_string(translations.size()) + " translations for " +
                     std::to_string(count) + " segments");
  }
  return std::visit(
      Overloaded{
          [&](const Docx& doc) { return doc.write_translated(translations, output); },
          [&](const Srt& doc) {
            return write_text(output, srt::render(doc.blocks, doc.segments, translations));
          },
          [&](const Plain& doc) {
            return write_text(output, plain::render(doc.blocks, doc.segments, translations));
          },
      },
      content_);
}

}  // namespace velloran_core::doc
