#pragma once
// The built-in command families.

#include <array>
#include <string_view>

#include "bridge/app.h"

namespace tavorin::bridge {

CommandFamily path_family();
CommandFamily event_family();
CommandFamily app_family();
CommandFamily image_family();
CommandFamily resources_family();
CommandFamily window_family();
CommandFamily webview_family();
CommandFamily menu_family();

struct BuiltinFamily {
  std::string_view name;
  CommandFamily (*make)();
};
// In the order the shell registers and sets them up.
inline constexpr std::array<BuiltinFamily, 8> kBuiltinFamilies{{
    {"path", path_family},
    {"event", event_family},
    {"window", window_family},
    {"webview", webview_family},
    {"app", app_family},
    {"resources", resources_family},
    {"image", image_family},
    {"menu", menu_family},
}};

}  // namespace tavorin::bridge
