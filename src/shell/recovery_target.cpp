#include "shell/recovery_target.h"

#include <utility>

#include "support/url.h"

namespace tavorin::shell {

platform::WebView* RecoveryTarget::webview() const {
  auto ref = app_->registry().webview(label_);
  return ref ? &ref->webview() : nullptr;
}

platform::Window* RecoveryTarget::window() const {
  auto ref = app_->registry().webview(label_);
  return ref ? ref->window->window.get() : nullptr;
}

bool RecoveryTarget::show_page(ShellPage page, const std::string& url) const {
  auto parsed = url::parse(url);
  // The shell's pages stand in for web pages only; what became of any
  // other URL is the engine's to show.
  if (!parsed || (parsed->scheme != "https" && parsed->scheme != "http")) return false;
  platform::WebView* view = webview();
  if (!view) return false;
  page.app_name = app_->context().identity.name;
  page.host = parsed->hostname();
  page.url = parsed->href();
  // The web view keeps the URL as the engine has it, so that reloading it
  // asks for exactly what failed.
  view->show_own_page(shell_page_html(page), url);
  return true;
}

}  // namespace tavorin::shell
