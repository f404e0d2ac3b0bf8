// Fuzzes the DOCX reader and writer. The first byte chooses the input kind:
// 'X' takes the rest as one XML part (mutations inside a package would
// mostly just break its checksums), anything else as a whole package.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/doc/document.h"
#include "core/doc/docx.h"

namespace doc = velloran_core::doc;

namespace {

std::vector<std::optional<std::string>> translations_for(std::size_t count) {
  std::vector<std::optional<std::string>> translations(count);
  for (std::size_t i = 0; i < count; ++i) {
    if (i % 3 == 1) translations[i] = "T&<\x01\xEF\xBF\xBE" + std::to_string(i);
    if (i % 3 == 2) translations[i] = "";
  }
  return translations;
}

void fuzz_part(std::string_view xml) {
  std::vector<doc::Segment> segments;
  auto map = doc::docx::extract_part("word/document.xml", xml, segments);
  if (!map) return;
  const auto translations = translations_for(segments.size());
  auto rewritten = doc::docx::rewrite_part(xml, *map, segments, translations);
  if (!rewritten) __builtin_trap();  // the part was read, so it must be written
  // The rewrite from recorded positions must equal the event-by-event one.
  doc::docx::PartMap changed = *map;
  changed.source_hash ^= 1;
  auto reparsed = doc::docx::rewrite_part(xml, changed, segments, translations);
  if (!reparsed || *reparsed != *rewritten) __builtin_trap();
  std::vector<doc::Segment> again;
  if (!doc::docx::extract_part("word/document.xml", *rewritten, again)) __builtin_trap();
}

void fuzz_package(const std::uint8_t* data, std::size_t size) {
  static const std::filesystem::path dir = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "fuzz-docx-XXXXXX").string();
    return std::filesystem::path(::mkdtemp(pattern.data()));
  }();
  const auto input = dir / "in.docx";
  const auto output = dir / "out.docx";
  {
    std::ofstream out(input, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  auto opened = doc::Document::open(input);
  if (!opened) return;
  const auto translations = translations_for(opened->segments().size());
  if (!opened->write_translated(translations, output)) return;
  // What was written from a readable package must be readable again.
  if (!doc::Document::open(output)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 0 && data[0] == 'X') {
    fuzz_part(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
  } else {
    fuzz_package(data, size);
  }
  return 0;
}
