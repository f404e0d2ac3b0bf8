/*
 * Tests the renderer-choice helpers. has_render_node is false for a missing folder and for one
 * holding only card0, and true once renderD128 exists. choose_webkit_renderer leaves an
 * already-set WEBKIT_DISABLE_DMABUF_RENDERER unchanged.
 */
#include "desktop/main/renderer_choice.h"

#include <fstream>

#include <gtest/gtest.h>

#include "desktop/main/tests/app_harness.h"

namespace velloran_desktop::testing {
namespace {

class RendererChoiceTest : public AppHarness {};

TEST_F(RendererChoiceTest, OnlyARenderNodeCounts) {
  EXPECT_FALSE(has_render_node(root_ / "no-such-folder"));
  fs::create_directories(root_ / "dri");
  write_file(root_ / "dri" / "card0", "");
  EXPECT_FALSE(has_render_node(root_ / "dri"));
  write_file(root_ / "dri" / "renderD128", "");
  EXPECT_TRUE(has_render_node(root_ / "dri"));
}

TEST_F(RendererChoiceTest, TheUsersChoiceStays) {
  ::setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "0", 1);
  choose_webkit_renderer();
  EXPECT_STREQ(::getenv("WEBKIT_DISABLE_DMABUF_RENDERER"), "0");
}

}  // namespace
}  // namespace velloran_desktop::testing
