/*
 * Fills in the description a web view is created from, wiring what the view reports back into the
 * app. Scheme requests, script messages and page loads each pass through a small closure that adds
 * the view's label, so the receiver knows which view spoke. No view is created here; the caller
 * gets the finished value.
 */
#include "bridge/webview_spec.h"

#include <memory>
#include <string>
#include <utility>

#include "bridge/app.h"
#include "bridge/transport.h"

namespace tavorin::bridge {

platform::WebViewSpec prepare_webview(App& app, const std::string& webview_label,
                                      const std::string& window_label,
                                      const WebViewScriptOptions& options) {
  platform::WebViewSpec spec;
  spec.label = webview_label;
  spec.user_scripts = script_list(app, webview_label, window_label, options);
  spec.world_scripts = world_script_list();
  spec.zoom_hotkeys = options.zoom_hotkeys;

  // The handlers outlive this call, so they hold a pointer to the app and their own copy of the
  // label; the app must outlive them.
  App* a = &app;
  const std::string label = webview_label;
  spec.schemes.emplace_back("ipc", [a, label](platform::SchemeRequest request,
                                              std::unique_ptr<platform::SchemeReply> reply) {
    receive_scheme_request(*a, label, std::move(request), std::move(reply));
  });
  bool has_content_scheme = false;
  for (const auto& [name, handler] : spec.schemes) has_content_scheme |= name == "shell";
  if (!has_content_scheme)
    spec.schemes.emplace_back("shell", [a, label](platform::SchemeRequest request,
                                                  std::unique_ptr<platform::SchemeReply> reply) {
      receive_content_request(*a, label, std::move(request), std::move(reply));
    });

  spec.message_handler = "ipc";
  spec.on_message = [a, label](platform::ScriptMessage message) {
    receive_message(*a, label, std::move(message));
  };
  // Decided from the URL alone, so one rule covers all views.
  spec.on_navigation = [a](const std::string& url) { return a->allows_navigation(url); };
  spec.on_page_load = [a, label](const std::string& url) { a->page_loaded(label, url); };
  return spec;
}

}  // namespace tavorin::bridge
