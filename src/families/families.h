#pragma once
// The built-in command families. The shell registers them in this order:
// path, event, window, webview, app, resources, image, menu.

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

}  // namespace tavorin::bridge
