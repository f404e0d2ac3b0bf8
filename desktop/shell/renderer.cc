/*
 * Checks /dev/dri for a GPU render node and, when none is found, turns off WebKit's DMA-BUF
 * renderer through the environment.
 */
#include "desktop/shell/renderer.h"

#include <stdlib.h>

#include <string>
#include <system_error>

namespace shell {

bool has_render_node(const std::filesystem::path& dri_folder) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(dri_folder, error)) {
    if (entry.path().filename().string().starts_with("renderD")) return true;
  }
  return false;
}

void choose_webkit_renderer() {
  if (!has_render_node("/dev/dri")) setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
}

}  // namespace shell
