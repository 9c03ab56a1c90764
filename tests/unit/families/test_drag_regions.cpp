// The drag-region page script, run by Node.js against a minimal DOM
// (drag_regions.js beside this file). Skipped where Node.js is absent.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "node.h"

namespace {

TEST(DragRegionScript, PressesAndDoubleClicks) {
  if (!tavorin::testing::node_available()) GTEST_SKIP() << "node is not installed";
  std::string source = TAVORIN_SOURCE_DIR;
  std::string command = "node '" + source + "/tests/unit/families/drag_regions.js' '" + source +
                        "/src/families/window.js'";
  EXPECT_EQ(std::system(command.c_str()), 0) << "see the FAIL lines above";
}

}  // namespace
