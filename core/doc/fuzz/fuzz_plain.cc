// Fuzzes the plain-text and Markdown splitter and writer.
#include <cstdint>
#include <string>

#include "core/doc/plain.h"
#include "platform/utf8.h"

namespace plain = velloran_core::doc::plain;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!platform::is_valid_utf8(text)) return 0;  // the opener refuses it
  const plain::PlainDoc doc = plain::split(text);
  std::vector<std::optional<std::string>> translations(doc.segments.size());
  for (std::size_t i = 0; i < translations.size(); i += 2) translations[i] = " t \n";
  const std::string out = plain::render(doc.blocks, doc.segments, translations);
  // Only the segments change: with every translation absent the text is
  // the source's with "\n" line breaks and a final one.
  std::vector<std::optional<std::string>> absent(doc.segments.size());
  if (!doc.segments.empty() && plain::render(doc.blocks, doc.segments, absent).back() != '\n') {
    __builtin_trap();
  }
  (void)out;
  return 0;
}
