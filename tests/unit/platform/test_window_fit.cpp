/*
 * Feeds fit_in_work_area a wanted inner size, an optional minimum, a work area and the window's
 * chrome, then compares the fitted size and minimum. The rows show the room for content as work
 * area less chrome, with both sizes cut to it, one axis at a time. A zero work area means unknown
 * and leaves the sizes alone.
 */
#include <gtest/gtest.h>

#include "platform/window_fit.h"

namespace tavorin::platform {
namespace {

struct FitCase {
  const char* name;
  LogicalSize inner;
  std::optional<LogicalSize> min;
  LogicalSize work, chrome;
  LogicalSize want_inner;
  std::optional<LogicalSize> want_min;
};

TEST(WindowFit, SizeAndMinimumStayWithinTheWorkArea) {
  // In the scale 2 row the room is 960 - 4 = 956 by 540 - 58 = 482, so the minimum keeps its width
  // of 800 and loses height, 600 to 482. Where chrome exceeds the work area, 40 - 60 would be
  // negative and the height stops at 1.
  const FitCase cases[] = {
      {"fits as asked",
       {1280, 800},
       LogicalSize{800, 600},
       {1920, 1050},
       {0, 60},
       {1280, 800},
       LogicalSize{800, 600}},
      // 1920 x 1080 at a scale of 2: 960 x 540 logical.
      {"scale 2 full HD",
       {1280, 800},
       LogicalSize{800, 600},
       {960, 540},
       {4, 58},
       {956, 482},
       LogicalSize{800, 482}},
      {"only the height is short",
       {1280, 800},
       LogicalSize{800, 600},
       {1366, 728},
       {0, 60},
       {1280, 668},
       LogicalSize{800, 600}},
      {"no minimum", {1280, 800}, std::nullopt, {1024, 700}, {10, 50}, {1014, 650}, std::nullopt},
      {"no work area known",
       {1280, 800},
       LogicalSize{800, 600},
       {0, 0},
       {0, 60},
       {1280, 800},
       LogicalSize{800, 600}},
      {"chrome larger than the screen",
       {1280, 800},
       LogicalSize{800, 600},
       {100, 40},
       {0, 60},
       {100, 1},
       LogicalSize{100, 1}},
      {"inner below the minimum is raised to it",
       {300, 200},
       LogicalSize{800, 600},
       {1920, 1080},
       {0, 60},
       {800, 600},
       LogicalSize{800, 600}},
  };
  for (const auto& c : cases) {
    WindowFit fit = fit_in_work_area(c.inner, c.min, c.work, c.chrome);
    EXPECT_DOUBLE_EQ(fit.inner.width, c.want_inner.width) << c.name;
    EXPECT_DOUBLE_EQ(fit.inner.height, c.want_inner.height) << c.name;
    // Must be fatal: the block below reads want_min whenever fit.min is set.
    ASSERT_EQ(fit.min.has_value(), c.want_min.has_value()) << c.name;
    if (fit.min) {
      EXPECT_DOUBLE_EQ(fit.min->width, c.want_min->width) << c.name;
      EXPECT_DOUBLE_EQ(fit.min->height, c.want_min->height) << c.name;
    }
  }
}

}  // namespace
}  // namespace tavorin::platform
