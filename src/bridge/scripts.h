#pragma once
// The scripts every web view runs at document start, in its main frame only.

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace tavorin::bridge {

class App;

// The page scripts as compiled in from src/bridge/scripts/.
namespace scripts {
extern const std::string_view builtins;       // 0, first: the captured built-ins
extern const std::string_view ipc_shim;       // 0: window.ipc
extern const std::string_view relay;          // the shell world's end of window.ipc
extern const std::string_view bridge_object;  // 1: isShell, __SHELL_INTERNALS__
extern const std::string_view invoke;         // 2: the call sender (keyed)
extern const std::string_view metadata;       // 3: window and web view labels
extern const std::string_view core;           // 4: pattern, ipc, callbacks, invoke
extern const std::string_view zoom_hotkeys;   // 6: with the zoom-hotkeys setting
}  // namespace scripts

// The event family's page-side dispatcher, which goes into the core
// script's event-dispatcher slot. The event family puts it into the state
// store before the first web view is prepared; without it the slot is empty.
struct EventDispatcherScript {
  std::string text;
};

// What a web view's own settings add to its script list.
struct WebViewScriptOptions {
  std::vector<std::string> scripts;
  bool zoom_hotkeys = false;
};

// Replaces every `__TEMPLATE_<name>__` in text, in one pass, so a value
// that happens to hold a token is left as it is.
struct TemplateValue {
  std::string_view name;
  std::string_view value;
};
std::string render_template(std::string_view text, std::initializer_list<TemplateValue> values);

// A text as a JavaScript string literal (a JSON string; invalid UTF-8 is
// replaced by U+FFFD).
std::string js_string(std::string_view text);

// The invoke script with the run's key, rendered once per run.
const std::string& invoke_script(App& app);

// The full list, entries 0 to 6 in order, for the page's world. Entry 0
// takes the built-ins that every later entry uses before any page script
// can replace them, and it holds the page's end of the message channel.
std::vector<std::string> script_list(App& app, const std::string& webview_label,
                                     const std::string& window_label,
                                     const WebViewScriptOptions& options = {});

// The scripts of the shell's own script world: the relay that alone can post
// to the message handler.
std::vector<std::string> world_script_list();

}  // namespace tavorin::bridge
