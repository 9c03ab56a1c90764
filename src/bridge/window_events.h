#pragma once
// The built-in "shell://" events, emitted on the main thread from what the
// window system reports. Each also reaches the families' event hooks.

#include <string>

#include "platform/platform.h"

namespace tavorin::bridge {

class App;

// "shell://window-created" and "shell://webview-created", to everyone.
void window_created(App& app, const std::string& window_label, const std::string& webview_label);
// To the window's "Window" and "WebviewWindow" listeners; sizes and
// positions in physical pixels.
void window_resized(App& app, const std::string& label, platform::PhysicalSize size);
void window_moved(App& app, const std::string& label, platform::PhysicalPosition position);
void window_focus_changed(App& app, const std::string& label, bool focused);
void window_scale_changed(App& app, const std::string& label, double scale,
                          platform::PhysicalSize size);
void window_theme_changed(App& app, const std::string& label, platform::Theme theme);
// Emits "shell://close-requested"; answers whether the window stays open
// because a page listens for it as that window ("Window" or
// "WebviewWindow" with its label), to close it itself.
bool window_close_requested(App& app, const std::string& label);
// Emits "shell://destroyed", then drops the window's native handlers. The
// caller has already taken the window and its web views out of the
// registry and dropped the web views' listeners.
void window_destroyed(App& app, const std::string& label);
// Files dragged over the web view that fills the window: to "AnyLabel"
// with the window's label.
void window_drag(App& app, const std::string& label, const platform::DragEvent& drag);

}  // namespace tavorin::bridge
