#pragma once
// The main web view and its window as the recovery parts (retries, crash
// guard, hang bar) act on them: looked up again each time, since either may
// be gone by the time a timer or a report comes.

#include <string>

#include "bridge/app.h"
#include "platform/platform.h"
#include "shell/shell_pages.h"

namespace tavorin::shell {

class RecoveryTarget {
 public:
  RecoveryTarget(bridge::App& app, std::string webview_label)
      : app_(&app), label_(std::move(webview_label)) {}

  const std::string& webview_label() const { return label_; }
  platform::Runtime& runtime() const { return app_->runtime(); }
  platform::WebView* webview() const;  // null once gone
  platform::Window* window() const;
  // Shows the shell's page in place of the document for `url`; false when
  // the URL is not a web page's (http, https) or the web view is gone.
  bool show_page(ShellPage page, const std::string& url) const;

 private:
  bridge::App* app_;
  std::string label_;
};

}  // namespace tavorin::shell
