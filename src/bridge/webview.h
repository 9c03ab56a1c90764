#pragma once
// What the bridge adds to every web view, and how native code runs script
// in one.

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

// Any thread: evaluates script in the web view with that label, at once on
// the main thread, else posted to it. A web view that is gone by then is
// skipped.
void run_script(App& app, const std::string& webview_label, std::string script);

}  // namespace tavorin::bridge
