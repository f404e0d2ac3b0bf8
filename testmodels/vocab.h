// The shared vocabulary of the test models: GPT-2 style byte-level BPE.
// Token ids 0-255 are the single bytes (id = byte value), then a few merges
// that never touch letters, then the end token and the chat markers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velloran_testmodels {

constexpr int32_t kTokenSpaceSpace = 256;   // "  "
constexpr int32_t kTokenNewlineNewline = 257;  // "\n\n"
constexpr int32_t kTokenF09F = 258;         // bytes F0 9F, first half of U+1F600
constexpr int32_t kToken9880 = 259;         // bytes 98 80, second half of U+1F600
constexpr int32_t kTokenEnd = 260;          // "<|endoftext|>", end of generation
constexpr int32_t kFirstMarker = 261;       // the chat markers follow, in kChatMarkers order

inline const std::vector<std::string> kChatMarkers = {
    "<start_of_turn>",
    "<end_of_turn>",
    "<|turn>",
    "<turn|>",
    "<|channel>",
    "<channel|>",
    "<|startoftext|>",
    "<|extra_0|>",
    "<\xEF\xBD\x9Chy_begin\xE2\x96\x81of\xE2\x96\x81sentence\xEF\xBD\x9C>",
    "<\xEF\xBD\x9Chy_User\xEF\xBD\x9C>",
    "<\xEF\xBD\x9Chy_Assistant\xEF\xBD\x9C>",
};

struct Vocab {
  std::vector<std::string> tokens;
  std::vector<int32_t> types;  // 1 normal, 3 control
  std::vector<std::string> merges;
};

Vocab make_vocab();

}  // namespace velloran_testmodels
