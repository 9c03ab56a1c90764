#include "shell/load_recovery.h"

#include <array>
#include <utility>

#include "support/url.h"

namespace tavorin::shell {

std::chrono::seconds retry_delay(size_t attempt) {
  static constexpr std::array<int, 5> kFirst{1, 2, 5, 10, 30};
  return std::chrono::seconds(attempt < kFirst.size() ? kFirst[attempt] : 60);
}

bool retries_by_itself(const platform::LoadFailure& failure, const std::string& base_url) {
  // A certificate that was refused stays refused: asking again would only
  // send the same handshake to whoever answered it.
  if (failure.kind == platform::LoadFailure::Kind::Tls) return false;
  // Sending a form again is the user's decision, never the shell's.
  if (failure.method != "GET") return false;
  auto failed = url::parse(failure.url);
  auto base = url::parse(base_url);
  return failed && base && failed->origin() == base->origin() && base->origin() != "null";
}

bool CrashRecord::count(Clock::time_point now) {
  ends_.push_back(now);
  while (!ends_.empty() && now - ends_.front() >= kCrashWindow) ends_.pop_front();
  return ends_.size() >= kCrashLimit;
}

LoadRecovery::LoadRecovery(bridge::App& app, std::string webview_label, std::string base_url)
    : app_(app), label_(std::move(webview_label)), base_url_(std::move(base_url)) {}

void LoadRecovery::attach(platform::WebViewSpec& spec) {
  std::weak_ptr<LoadRecovery> weak = weak_from_this();
  spec.on_load_failed = [weak](const platform::LoadFailure& failure) {
    auto self = weak.lock();
    return self && self->load_failed(failure);
  };
  spec.on_process_ended = [weak](bool by_request) {
    if (auto self = weak.lock()) self->process_ended(by_request);
  };
  spec.on_responsive_changed = [weak](bool responsive) {
    if (auto self = weak.lock()) self->responsive_changed(responsive);
  };
  spec.on_navigation = [weak, before = std::move(spec.on_navigation)](const std::string& url) {
    if (before && !before(url)) return false;
    if (auto self = weak.lock()) self->navigating(url);
    return true;
  };
  spec.on_page_load = [weak, before = std::move(spec.on_page_load)](const std::string& url) {
    if (before) before(url);
    if (auto self = weak.lock()) self->page_loaded();
  };
}

platform::WebView* LoadRecovery::webview() const {
  auto ref = app_.registry().webview(label_);
  return ref ? &ref->webview() : nullptr;
}

platform::Window* LoadRecovery::window() const {
  auto ref = app_.registry().webview(label_);
  return ref ? ref->window->window.get() : nullptr;
}

bool LoadRecovery::show(ShellPage page, const std::string& url) {
  auto parsed = url::parse(url);
  // The shell's pages stand in for web pages only; what became of any
  // other URL is the engine's to show.
  if (!parsed || (parsed->scheme != "https" && parsed->scheme != "http")) return false;
  platform::WebView* view = webview();
  if (!view) return false;
  page.app_name = app_.context().identity.name;
  page.host = parsed->hostname();
  page.url = parsed->href();
  // The web view keeps the URL as the engine has it, so that reloading it
  // asks for exactly what failed.
  view->show_own_page(shell_page_html(page), url);
  return true;
}

bool LoadRecovery::load_failed(const platform::LoadFailure& failure) {
  in_flight_ = false;
  const bool again = retries_by_itself(failure, base_url_);
  ShellPage page;
  page.kind = page_kind(failure.kind);
  page.tls_problems = failure.tls_problems;
  page.retrying = again;
  if (!show(std::move(page), failure.url)) return false;
  if (crash_page_) {
    // The user left the page of repeated crashes: a fresh count.
    crash_page_ = false;
    crashes_.clear();
  }
  if (!again) {
    stop_retrying();
    return true;
  }
  if (failed_url_ != failure.url) attempts_ = 0;
  failed_url_ = failure.url;
  schedule();
  return true;
}

void LoadRecovery::schedule() {
  platform::Runtime& runtime = app_.runtime();
  if (retry_timer_) runtime.cancel_timer(retry_timer_);
  std::weak_ptr<LoadRecovery> weak = weak_from_this();
  retry_timer_ = runtime.start_timer(retry_delay(attempts_), [weak] {
    if (auto self = weak.lock()) self->retry_due();
  });
}

void LoadRecovery::retry_due() {
  retry_timer_ = 0;
  if (!failed_url_) return;
  // Nobody is looking: the next try waits until the window is back in
  // front of the user (its focus), which tries at once.
  platform::Window* w = window();
  if (!w || !w->is_visible() || w->is_minimized()) return;
  ++attempts_;
  retry_now();
}

void LoadRecovery::retry_now() {
  if (!failed_url_ || in_flight_) return;
  platform::WebView* view = webview();
  if (!view) return;
  if (retry_timer_) {
    app_.runtime().cancel_timer(retry_timer_);
    retry_timer_ = 0;
  }
  in_flight_ = true;
  view->load(*failed_url_);
}

void LoadRecovery::stop_retrying() {
  failed_url_.reset();
  attempts_ = 0;
  in_flight_ = false;
  if (retry_timer_) app_.runtime().cancel_timer(retry_timer_);
  retry_timer_ = 0;
}

void LoadRecovery::navigating(const std::string& url) {
  if (!failed_url_) return;
  // The user (or the page) went elsewhere: what failed is no longer wanted.
  // The shell's page links back by the URL as our parser writes it, which
  // the engine's own serialisation of it may spell otherwise.
  auto to = url::parse(url);
  auto failed = url::parse(*failed_url_);
  if (!to || !failed || to->href() != failed->href()) stop_retrying();
}

void LoadRecovery::page_loaded() {
  platform::WebView* view = webview();
  if (!view || view->showing_own_page()) return;
  // A document came: the load worked.
  stop_retrying();
  if (crash_page_) {
    // The user chose to reload the page that kept ending: a fresh count.
    crash_page_ = false;
    crashes_.clear();
  }
}

void LoadRecovery::focus_changed(bool focused) {
  if (focused) retry_now();
}

void LoadRecovery::network_changed(bool available) {
  if (available) retry_now();
}

void LoadRecovery::process_ended(bool by_request) {
  drop_not_responding();
  platform::WebView* view = webview();
  if (!view) return;
  // Ended on the user's word (the bar's Reload): reloaded, and not a crash.
  if (by_request) {
    view->reload();
    return;
  }
  if (crash_page_ || crashes_.count(app_.runtime().now())) {
    stop_retrying();
    std::string url = view->url();
    ShellPage page;
    page.kind = ShellPage::Kind::Crashed;
    if (!show(page, url)) show(page, base_url_);
    crash_page_ = true;
    return;
  }
  view->reload();
}

void LoadRecovery::responsive_changed(bool responsive) {
  if (responsive) {
    drop_not_responding();
    return;
  }
  if (unresponsive_) return;
  unresponsive_ = true;
  arm_not_responding();
}

void LoadRecovery::arm_not_responding() {
  std::weak_ptr<LoadRecovery> weak = weak_from_this();
  hang_timer_ = app_.runtime().start_timer(kNotRespondingDelay, [weak] {
    if (auto self = weak.lock()) self->show_not_responding();
  });
}

void LoadRecovery::show_not_responding() {
  hang_timer_ = 0;
  platform::Window* w = window();
  if (!unresponsive_ || !w) return;
  platform::WindowNotice notice;
  notice.message = kNotRespondingText;
  notice.buttons = {kWaitButton, kReloadButton};
  std::weak_ptr<LoadRecovery> weak = weak_from_this();
  notice.on_button = [weak](size_t button) {
    auto self = weak.lock();
    if (!self) return;
    platform::Window* w = self->window();
    if (w) w->set_notice(platform::NoticePlace::Page, std::nullopt);
    if (button == 0) {
      // Wait: asked again if the page still does not answer a while later.
      if (self->unresponsive_ && !self->hang_timer_) self->arm_not_responding();
      return;
    }
    // Reload: the hung process is ended, and its end reloads the page.
    if (platform::WebView* view = self->webview()) view->terminate_web_process();
  };
  w->set_notice(platform::NoticePlace::Page, std::move(notice));
}

void LoadRecovery::drop_not_responding() {
  unresponsive_ = false;
  if (hang_timer_) app_.runtime().cancel_timer(hang_timer_);
  hang_timer_ = 0;
  if (platform::Window* w = window()) w->set_notice(platform::NoticePlace::Page, std::nullopt);
}

}  // namespace tavorin::shell
