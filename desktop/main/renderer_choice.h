// WebKit's DMA-BUF renderer needs a GPU render node. Without one (a virtual
// display, a machine with no GPU driver) WebKit still tries it first and
// falls back only after a costly probe, about 0.2 s of every start; the
// program then asks for the shared-memory renderer straight away.
#pragma once

#include <filesystem>

namespace velloran_desktop {

// Whether `dri` (normally /dev/dri) holds a render node "renderD*".
bool has_render_node(const std::filesystem::path& dri);

// Sets WEBKIT_DISABLE_DMABUF_RENDERER=1 when there is no render node and the
// user has not set the variable. Call before the first window exists.
void choose_webkit_renderer();

}  // namespace velloran_desktop
