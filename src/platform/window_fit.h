#pragma once
// A new window's size and minimum, kept within the screen it opens on: a
// window taller than the work area hides the bottom of every page, and a
// minimum larger than it can never be met.

#include <optional>

#include "platform/platform.h"

namespace tavorin::platform {

struct WindowFit {
  LogicalSize inner;
  std::optional<LogicalSize> min;
};

// `inner` and `min` are the web view's; `chrome` is what the window adds
// around it (menu bar, frame), `work_area` the room the desktop leaves on
// the monitor, all logical. An empty work area (none known) changes nothing.
WindowFit fit_in_work_area(LogicalSize inner, std::optional<LogicalSize> min, LogicalSize work_area,
                           LogicalSize chrome);

}  // namespace tavorin::platform
