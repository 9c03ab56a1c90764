#pragma once
// What the application was last told of one window. Backends hand every
// state they observe here, from whichever signal or setter noticed it; a
// notification goes out only when the state really changed, so the
// application hears of each change once.

#include <optional>
#include <string>

#include "platform/platform.h"

namespace tavorin::platform {

struct WindowNotices {
  PhysicalSize size;
  PhysicalPosition position;
  std::optional<bool> focused;  // nothing told yet: the first state goes out
  double scale = 0;
  Theme theme = Theme::Light;

  void resized(const RuntimeEvents& events, const std::string& label, PhysicalSize now) {
    if (now.width == size.width && now.height == size.height) return;
    size = now;
    if (events.on_resized) events.on_resized(label, now);
  }

  void moved(const RuntimeEvents& events, const std::string& label, PhysicalPosition now) {
    if (now.x == position.x && now.y == position.y) return;
    position = now;
    if (events.on_moved) events.on_moved(label, now);
  }

  void focus(const RuntimeEvents& events, const std::string& label, bool now) {
    if (focused == now) return;
    focused = now;
    if (events.on_focus_changed) events.on_focus_changed(label, now);
  }

  void scaled(const RuntimeEvents& events, const std::string& label, double now,
              PhysicalSize inner) {
    if (now == scale) return;
    scale = now;
    if (events.on_scale_changed) events.on_scale_changed(label, now, inner);
  }

  void themed(const RuntimeEvents& events, const std::string& label, Theme now) {
    if (now == theme) return;
    theme = now;
    if (events.on_theme_changed) events.on_theme_changed(label, now);
  }
};

}  // namespace tavorin::platform
