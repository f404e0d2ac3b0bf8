/*
 * Scans the DRI folder for a render node, and without one disables WebKit's DMA-BUF renderer.
 * setenv's last argument 0 keeps any value the user already set.
 */
#include "desktop/main/renderer_choice.h"

#include <stdlib.h>

#include <system_error>

namespace velloran_desktop {

bool has_render_node(const std::filesystem::path& dri) {
  std::error_code ec;
  // A missing or unreadable folder ends the scan and counts as having no render node.
  for (std::filesystem::directory_iterator it(dri, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename().native().starts_with("renderD")) return true;
  }
  return false;
}

void choose_webkit_renderer() {
  if (!has_render_node("/dev/dri")) ::setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
}

}  // namespace velloran_desktop
