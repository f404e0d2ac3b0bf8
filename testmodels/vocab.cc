#include "vocab.h"

#include <array>

namespace velloran_testmodels {
namespace {

constexpr int32_t kTypeNormal = 1;
constexpr int32_t kTypeControl = 3;

// GPT-2's bytes_to_unicode: printable Latin-1 bytes stand for themselves, the
// rest are moved to U+0100 and up in byte order.
std::array<char32_t, 256> byte_code_points() {
  std::array<char32_t, 256> points{};
  char32_t next = 256;
  for (int byte = 0; byte < 256; ++byte) {
    bool printable = (byte >= '!' && byte <= '~') || (byte >= 0xA1 && byte <= 0xAC) ||
                     (byte >= 0xAE && byte <= 0xFF);
    points[byte] = printable ? static_cast<char32_t>(byte) : next++;
  }
  return points;
}

std::string utf8(char32_t point) {
  std::string out;
  if (point < 0x80) {
    out.push_back(static_cast<char>(point));
  } else if (point < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (point >> 6)));
    out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (point >> 12)));
    out.push_back(static_cast<char>(0x80 | ((point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
  }
  return out;
}

}  // namespace

Vocab make_vocab() {
  const std::array<char32_t, 256> points = byte_code_points();
  auto byte_text = [&](unsigned char byte) { return utf8(points[byte]); };

  Vocab vocab;
  for (int byte = 0; byte < 256; ++byte) {
    // Normal, not "byte" (6): the engine reads byte tokens as "<0xXX>" texts,
    // which only the SentencePiece vocabularies use.
    vocab.tokens.push_back(byte_text(static_cast<unsigned char>(byte)));
    vocab.types.push_back(kTypeNormal);
  }

  // Merged pairs, in id order from kTokenSpaceSpace. None involves a letter,
  // so every ASCII letter stays a token of its own.
  const std::array<std::array<unsigned char, 2>, 4> pairs = {{
      {' ', ' '}, {'\n', '\n'}, {0xF0, 0x9F}, {0x98, 0x80}}};
  for (const auto& [first, second] : pairs) {
    vocab.merges.push_back(byte_text(first) + " " + byte_text(second));
    vocab.tokens.push_back(byte_text(first) + byte_text(second));
    vocab.types.push_back(kTypeNormal);
  }

  vocab.tokens.push_back("<|endoftext|>");
  vocab.types.push_back(kTypeControl);
  for (const std::string& marker : kChatMarkers) {
    vocab.tokens.push_back(marker);
    vocab.types.push_back(kTypeControl);
  }
  return vocab;
}

}  // namespace velloran_testmodels
