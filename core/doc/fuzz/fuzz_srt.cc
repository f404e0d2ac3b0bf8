// Fuzzes the subtitle parser and writer, re-wrapping included.
#include <cstdint>
#include <string>

#include "core/doc/srt.h"
#include "platform/utf8.h"

namespace srt = velloran_core::doc::srt;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!platform::is_valid_utf8(text)) return 0;  // the opener refuses it
  auto parsed = srt::parse(text);
  if (!parsed) return 0;
  std::vector<std::optional<std::string>> translations(parsed->segments.size());
  for (std::size_t i = 0; i < translations.size(); ++i) {
    // Each cue's own text flattened to one line, so that it gets re-wrapped.
    if (i % 2 == 0) {
      std::string flat = parsed->segments[i].text;
      for (char& c : flat) c = c == '\n' ? ' ' : c;
      translations[i] = flat;
    }
  }
  (void)srt::render(parsed->blocks, parsed->segments, translations);
  return 0;
}
