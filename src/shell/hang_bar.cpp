/*
 * Waits out a delay once the page stops answering, then shows a bar whose buttons wait again or
 * end the web process. unresponsive_ holds from the first bad report until drop(), and timer_ is
 * nonzero only while a delay runs, so at most one is pending.
 */
#include "shell/hang_bar.h"

#include <optional>
#include <utility>

namespace tavorin::shell {

void HangBar::responsive_changed(bool responsive) {
  if (responsive) {
    drop();
    return;
  }
  // Repeated reports do not restart the delay: reports at 0 s and 3 s still bring the bar at 5 s.
  if (unresponsive_) return;
  unresponsive_ = true;
  arm();
}

void HangBar::arm() {
  std::weak_ptr<HangBar> weak = weak_from_this();
  timer_ = target_.runtime().start_timer(kNotRespondingDelay, [weak] {
    if (auto self = weak.lock()) self->show();
  });
}

void HangBar::show() {
  timer_ = 0;
  platform::Window* w = target_.window();
  if (!unresponsive_ || !w) return;
  platform::WindowNotice notice;
  notice.message = kNotRespondingText;
  notice.buttons = {kWaitButton, kReloadButton};
  std::weak_ptr<HangBar> weak = weak_from_this();
  notice.on_button = [weak](size_t button) {
    auto self = weak.lock();
    if (!self) return;
    if (platform::Window* w = self->target_.window())
      w->set_notice(platform::NoticePlace::Page, std::nullopt);
    if (button == 0) {
      // Wait: asked again if the page still does not answer a while later.
      if (self->unresponsive_ && !self->timer_) self->arm();
      return;
    }
    // The hung process is ended, and its end reloads the page.
    if (platform::WebView* view = self->target_.webview()) view->terminate_web_process();
  };
  w->set_notice(platform::NoticePlace::Page, std::move(notice));
}

void HangBar::drop() {
  unresponsive_ = false;
  // Cancelled so that a page that answers again within the delay gets no bar.
  if (timer_) target_.runtime().cancel_timer(timer_);
  timer_ = 0;
  if (platform::Window* w = target_.window())
    w->set_notice(platform::NoticePlace::Page, std::nullopt);
}

}  // namespace tavorin::shell
