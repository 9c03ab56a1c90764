/*
 * Caps a new window's size and minimum at the work area less the chrome.
 */
#include "platform/window_fit.h"

#include <algorithm>

namespace tavorin::platform {

WindowFit fit_in_work_area(LogicalSize inner, std::optional<LogicalSize> min, LogicalSize work_area,
                           LogicalSize chrome) {
  // The negated tests turn away NaN as well as zero and negative sizes.
  if (!(work_area.width > 0) || !(work_area.height > 0)) return {inner, min};
  // At least one pixel of page, whatever the chrome takes.
  const double room_w = std::max(1.0, work_area.width - chrome.width);
  const double room_h = std::max(1.0, work_area.height - chrome.height);
  // Capped first, so that the raise below cannot pass the room: room 700, minimum 900 and size 800
  // give 700 for both.
  if (min) min = LogicalSize{std::min(min->width, room_w), std::min(min->height, room_h)};
  inner = {std::min(inner.width, room_w), std::min(inner.height, room_h)};
  if (min) inner = {std::max(inner.width, min->width), std::max(inner.height, min->height)};
  return {inner, min};
}

}  // namespace tavorin::platform
