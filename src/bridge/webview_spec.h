#pragma once
// What the bridge adds to every web view.

#include <string>

#include "bridge/scripts.h"
#include "platform/platform.h"

namespace tavorin::bridge {

class App;

// Everything the bridge needs from a web view before it is created: the
// script list, the "ipc" and "shell" schemes and the message handler "ipc",
// each bound to the web view's label. The caller sets the URL and the
// new-window policy afterwards.
platform::WebViewSpec prepare_webview(App& app, const std::string& webview_label,
                                      const std::string& window_label,
                                      const WebViewScriptOptions& options = {});

}  // namespace tavorin::bridge
