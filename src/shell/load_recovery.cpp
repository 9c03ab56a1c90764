/*
 * Routes the web view's reports to the retries, the crash guard and the hang bar, which work on
 * one shared target. The hooks set by attach() lead to the handlers below it, and these fix the
 * order: a failed load puts up the shell's page before the retries hear of it, and when a process
 * ends the crash guard's answer decides what the retries are told.
 */
#include "shell/load_recovery.h"

#include <utility>

namespace tavorin::shell {

LoadRecovery::LoadRecovery(bridge::App& app, std::string webview_label, std::string base_url,
                           std::function<double()> spread)
    : target_(app, std::move(webview_label)),
      base_url_(std::move(base_url)),
      retries_(std::make_shared<Retries>(target_, base_url_,
                                         spread ? std::move(spread) : random_spread)),
      crash_guard_(std::make_shared<CrashGuard>(target_, base_url_)),
      hang_bar_(std::make_shared<HangBar>(target_)) {}

void LoadRecovery::attach(platform::WebViewSpec& spec) {
  std::weak_ptr<LoadRecovery> weak = weak_from_this();
  spec.on_load_failed = [weak](const platform::LoadFailure& failure) {
    auto self = weak.lock();
    return self && self->load_failed(failure);
  };
  spec.on_load_dropped = [weak](const std::string&) {
    if (auto self = weak.lock()) self->retries_->load_ended();
  };
  spec.on_process_ended = [weak](bool by_request) {
    if (auto self = weak.lock()) self->process_ended(by_request);
  };
  spec.on_responsive_changed = [weak](bool responsive) {
    if (auto self = weak.lock()) self->hang_bar_->responsive_changed(responsive);
  };
  // The earlier hook is moved into this one, so it must be set before attach(). Its verdict is
  // returned unchanged, and the retries hear of refused navigations too.
  spec.on_navigation = [weak, before = std::move(spec.on_navigation)](const std::string& url) {
    const bool allowed = !before || before(url);
    if (auto self = weak.lock()) self->retries_->navigating(url, allowed);
    return allowed;
  };
  spec.on_page_load = [weak, before = std::move(spec.on_page_load)](const std::string& url) {
    if (before) before(url);
    if (auto self = weak.lock()) self->page_loaded();
  };
}

bool LoadRecovery::load_failed(const platform::LoadFailure& failure) {
  // Settled once, so that the page and the retries are told the same about whether another try
  // follows.
  const bool again = retries_by_itself(failure, base_url_);
  ShellPage page;
  page.kind = page_kind(failure);
  page.tls_problems = failure.tls_problems;
  page.retrying = again;
  if (!target_.show_page(std::move(page), failure.url)) {
    // Not a web page's failure: the engine shows its own text, and a retry
    // that somehow led here has ended all the same.
    retries_->load_ended();
    return false;
  }
  crash_guard_->page_replaced();
  retries_->failed(failure, again);
  return true;
}

void LoadRecovery::page_loaded() {
  platform::WebView* view = target_.webview();
  if (!view) return;
  // The shell's page commits like any other document, so it must be told apart or a failure page
  // would count as a successful load.
  const bool own = view->showing_own_page();
  crash_guard_->committed(own);
  // A document of the page's own came: the load worked.
  if (!own) retries_->loaded();
}

void LoadRecovery::focus_changed(bool focused) {
  if (focused) retries_->focus_back();
}

void LoadRecovery::network_changed(bool available) {
  if (available) retries_->network_back();
}

void LoadRecovery::process_ended(bool by_request) {
  hang_bar_->drop();
  // False also comes back when there is no web view or the native message already stands; the
  // retries are stopped then too.
  if (crash_guard_->process_ended(by_request))
    retries_->reloading();
  else
    retries_->stop();
}

}  // namespace tavorin::shell
