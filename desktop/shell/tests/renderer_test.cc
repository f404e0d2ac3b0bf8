/*
 * Checks has_render_node against a temporary folder, rebuilt for each case, that holds the listed
 * names as plain files.
 */
#include "desktop/shell/renderer.h"

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

namespace shell {
namespace {

TEST(Renderer, SeesARenderNodeOnlyWhenOneIsThere) {
  const struct {
    std::vector<std::string> entries;
    bool render_node;
  } cases[] = {
      {{}, false},
      {{"card0"}, false},
      {{"card0", "renderD128"}, true},
      {{"by-path", "renderD129"}, true},
  };
  auto base = std::filesystem::temp_directory_path() / ("renderer-test-" + std::to_string(getpid()));
  for (const auto& c : cases) {
    std::filesystem::remove_all(base);
    std::filesystem::create_directories(base);
    for (const std::string& entry : c.entries) std::ofstream(base / entry).put('x');
    EXPECT_EQ(has_render_node(base), c.render_node) << testing::PrintToString(c.entries);
  }
  std::filesystem::remove_all(base);
  // Once the folder is removed, the call must return false rather than fail.
  EXPECT_FALSE(has_render_node(base)) << "a missing folder has no render node";
}

}  // namespace
}  // namespace shell
