// Sizes far beyond any real document, past which the readers stop. They
// keep a small crafted file (a ZIP entry that inflates a thousandfold, a
// link to an endless device) from making a reader allocate without bound.
#pragma once

#include <cstddef>

namespace velloran_core::doc {

// A text, Markdown or subtitle file.
inline constexpr std::size_t kMaxTextFileBytes = std::size_t{64} << 20;
// A DOCX package as stored on disk (Word itself stops at 512 MB).
inline constexpr std::size_t kMaxPackageBytes = std::size_t{1} << 30;
// The text parts of a package, decompressed, all together.
inline constexpr std::size_t kMaxPartBytes = std::size_t{256} << 20;

}  // namespace velloran_core::doc
