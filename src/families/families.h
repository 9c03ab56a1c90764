/*
 * Declares the functions that build the built-in command families and lists them by name in one
 * constant table, whose order is the set-up order.
 */
#pragma once
// The built-in command families.

#include <array>
#include <string_view>

#include "bridge/app.h"

namespace tavorin::families {

bridge::CommandFamily path_family();
bridge::CommandFamily event_family();
bridge::CommandFamily app_family();
bridge::CommandFamily image_family();
bridge::CommandFamily resources_family();
bridge::CommandFamily window_family();
bridge::CommandFamily webview_family();
bridge::CommandFamily menu_family();

struct BuiltinFamily {
  std::string_view name;
  // A plain function pointer lets the table be constexpr, and no family is built until its entry
  // is called.
  bridge::CommandFamily (*make)();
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

}  // namespace tavorin::families
