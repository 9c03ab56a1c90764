#include "shell/crash_guard.h"

#include "support/url.h"

namespace tavorin::shell {

bool CrashRecord::count(Clock::time_point now) {
  ends_.push_back(now);
  while (!ends_.empty() && now - ends_.front() >= kCrashWindow) ends_.pop_front();
  return ends_.size() >= kCrashLimit;
}

bool CrashGuard::process_ended(bool by_request) {
  if (stopped_) return false;
  platform::WebView* view = target_.webview();
  if (!view) return false;
  // The page of repeated ends cannot be shown either, or the process that
  // replaced an ended one ended before it showed anything: a new one would
  // most likely go the same way.
  if (!by_request && (crash_page_ || unloaded_end_)) {
    stop();
    return false;
  }
  unloaded_end_ = true;
  // Ended on the user's word (the bar's button): reloaded, and not a crash.
  if (by_request) {
    view->reload();
    return true;
  }
  if (crashes_.count(target_.runtime().now())) {
    show_crash_page(*view);
    return false;
  }
  view->reload();
  return true;
}

void CrashGuard::show_crash_page(platform::WebView& view) {
  ShellPage page;
  page.kind = ShellPage::Kind::Crashed;
  if (!target_.show_page(page, view.url())) target_.show_page(page, base_url_);
  crash_page_ = true;
}

void CrashGuard::committed(bool own) {
  unloaded_end_ = false;
  if (stopped_) {
    // The window's own keys (reload, back, forward) still reach the web view
    // under the message: a page they loaded showed, the shell's page for its
    // failure too, so the message no longer holds, and the page's next end
    // is recovered again.
    clear_stop();
    return;
  }
  if (own || !crash_page_) return;
  // The user chose to load the page that kept ending: a fresh count.
  crash_page_ = false;
  crashes_.clear();
}

void CrashGuard::page_replaced() {
  // Only the user leaves the page of repeated ends. A reload after an end
  // that fails as well is the same page going the same way, and counts on.
  if (!crash_page_) return;
  crash_page_ = false;
  crashes_.clear();
}

void CrashGuard::stop() {
  stopped_ = true;
  crash_page_ = false;
  platform::Window* w = target_.window();
  if (!w) return;
  platform::WindowNotice message;
  message.message = kProcessKeepsEndingText;
  message.buttons = {kTryAgainButton};
  std::weak_ptr<CrashGuard> weak = weak_from_this();
  message.on_button = [weak](size_t) {
    if (auto self = weak.lock()) self->try_again();
  };
  w->set_stand_in(std::move(message));
}

void CrashGuard::try_again() {
  if (!stopped_) return;
  // The end that stopped it still had nothing loaded after it: should this
  // process end before a page shows, the message comes back at once, with
  // one process started for each press.
  clear_stop();
  platform::WebView* view = target_.webview();
  if (!view) return;
  auto url = url::parse(view->url());
  const bool web = url && (url->scheme == "https" || url->scheme == "http");
  view->load(web ? view->url() : base_url_);
}

void CrashGuard::clear_stop() {
  stopped_ = false;
  crashes_.clear();
  if (platform::Window* w = target_.window()) w->set_stand_in(std::nullopt);
}

}  // namespace tavorin::shell
