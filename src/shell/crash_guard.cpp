#include "shell/crash_guard.h"

namespace tavorin::shell {

bool CrashRecord::count(Clock::time_point now) {
  ends_.push_back(now);
  while (!ends_.empty() && now - ends_.front() >= kCrashWindow) ends_.pop_front();
  return ends_.size() >= kCrashLimit;
}

bool CrashGuard::process_ended(bool by_request) {
  platform::WebView* view = target_.webview();
  if (!view) return false;
  // Ended on the user's word (the bar's button): reloaded, and not a crash.
  if (by_request) {
    view->reload();
    return true;
  }
  if (crash_page_ || crashes_.count(target_.runtime().now())) {
    std::string url = view->url();
    ShellPage page;
    page.kind = ShellPage::Kind::Crashed;
    if (!target_.show_page(page, url)) target_.show_page(page, base_url_);
    crash_page_ = true;
    return false;
  }
  view->reload();
  return true;
}

void CrashGuard::page_loaded() {
  if (!crash_page_) return;
  crash_page_ = false;
  crashes_.clear();
}

}  // namespace tavorin::shell
