#pragma once
// The application's light or dark appearance and where it comes from. GTK 3
// and the macOS application object alike have one appearance per process, so
// every window shares it.

#include <cstdint>
#include <optional>

#include "platform/platform.h"

namespace tavorin::platform {

// The desktop's `color-scheme` (namespace org.freedesktop.appearance of the
// settings portal): 1 asks for dark, 2 for light. 0 is no preference, and a
// value a later desktop may add is read the same way: neither states a theme.
inline std::optional<Theme> theme_of_color_scheme(uint32_t value) {
  if (value == 1) return Theme::Dark;
  if (value == 2) return Theme::Light;
  return std::nullopt;
}

// A theme the application chose wins until it is reset; then the desktop's
// color scheme; then the toolkit's own settings.
struct AppearanceChoice {
  std::optional<Theme> chosen;   // by the application (set_app_theme); null: the system's
  std::optional<Theme> desktop;  // the desktop's color scheme, when it states one

  // The theme laid over the toolkit's own settings, if any.
  std::optional<Theme> forced() const { return chosen ? chosen : desktop; }
  Theme effective(bool toolkit_dark) const {
    return forced().value_or(toolkit_dark ? Theme::Dark : Theme::Light);
  }
};

}  // namespace tavorin::platform
