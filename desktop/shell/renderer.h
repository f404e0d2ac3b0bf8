// Picks WebKit's renderer for the machine before WebKit starts. Without a
// GPU, WebKitGTK's DMA-BUF renderer can only hand frames over in shared
// memory, which costs about 0.3 s before the first page shows (1.16 s
// against 0.86 s under Xvfb); the older renderer is then used instead.
#pragma once

#include <filesystem>

namespace shell {

// True when `dri_folder` (/dev/dri) holds a GPU render node (renderD*).
bool has_render_node(const std::filesystem::path& dri_folder);

// Sets WEBKIT_DISABLE_DMABUF_RENDERER=1 when the machine has no render
// node, unless the variable is set already (0 keeps the DMA-BUF renderer).
// Call before any thread starts: it changes the environment.
void choose_webkit_renderer();

}  // namespace shell
