#include "platform/page_probe.h"

#include <utility>

namespace tavorin::platform {

PageProbe::PageProbe(Runtime& runtime, Hooks hooks) : runtime_(runtime), hooks_(std::move(hooks)) {}

PageProbe::~PageProbe() {
  if (deadline_timer_) runtime_.cancel_timer(deadline_timer_);
  if (later_timer_) runtime_.cancel_timer(later_timer_);
}

void PageProbe::input() {
  // An open check answers for this input too; one put off already covers it.
  if (open_ || later_timer_) return;
  if (hooks_.visible && !hooks_.visible()) return;
  const auto since = runtime_.now() - asked_at_;
  if (check_ == 0 || since >= kSpacing) {
    check_now();
    return;
  }
  // Too soon after the last one: this input's check comes when the spacing
  // allows, so a page that froze just after answering is still found.
  auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(kSpacing - since);
  later_timer_ = runtime_.start_timer(wait, [this] {
    later_timer_ = 0;
    if (!open_ && (!hooks_.visible || hooks_.visible())) check_now();
  });
}

void PageProbe::check_now() {
  const uint64_t check = ++check_;
  open_ = true;
  asked_at_ = runtime_.now();
  deadline_timer_ = runtime_.start_timer(kDeadline, [this] {
    deadline_timer_ = 0;
    deadline_passed();
  });
  if (hooks_.ask) hooks_.ask(check);  // may answer at once
}

void PageProbe::deadline_passed() {
  if (!open_ || check_stuck_) return;
  // Put away, or waiting on a dialog, since it was asked: an unanswered
  // check says nothing then, and the user's next input asks again.
  if (hooks_.visible && !hooks_.visible()) {
    settle();
    return;
  }
  const bool was = responsive();
  check_stuck_ = true;  // the check stays open: its answer ends this
  tell(was);
}

void PageProbe::answered(uint64_t check) {
  if (check != check_ || !open_) return;
  alive();
}

void PageProbe::engine_changed(bool responsive_now) {
  const bool was = responsive();
  engine_stuck_ = !responsive_now;
  if (responsive_now) {
    // The engine has just heard from the page: so has an open check.
    if (open_) settle();
    check_stuck_ = false;
  }
  tell(was);
}

void PageProbe::alive() {
  const bool was = responsive();
  if (open_) settle();
  check_stuck_ = false;
  tell(was);
}

void PageProbe::process_ended() {
  const bool was = responsive();
  if (open_) settle();
  if (later_timer_) runtime_.cancel_timer(later_timer_);
  later_timer_ = 0;
  check_stuck_ = engine_stuck_ = false;
  tell(was);
}

void PageProbe::settle() {
  open_ = false;
  if (deadline_timer_) runtime_.cancel_timer(deadline_timer_);
  deadline_timer_ = 0;
}

void PageProbe::tell(bool was_responsive) {
  const bool now = responsive();
  if (now != was_responsive && hooks_.report) hooks_.report(now);
}

}  // namespace tavorin::platform
