/*
 * Stores the handlers of each place's bar and runs them only for a press whose count still
 * matches.
 */
#include "platform/notice_bars.h"

#include <utility>

namespace tavorin::platform {

uint64_t NoticeBars::shown(NoticePlace place, const std::optional<WindowNotice>& notice) {
  Place& p = places_[size_t(place)];
  p.closable = notice && notice->closable;
  p.on_button = notice ? notice->on_button : nullptr;
  p.on_closed = notice ? notice->on_closed : nullptr;
  // Removal counts too: taking away bar 1 makes this 2, so a late press carrying 1 is dropped.
  return ++p.bars;
}

void NoticeBars::press(NoticePlace place, uint64_t bar, size_t button) const {
  const Place& p = places_[size_t(place)];
  if (p.bars != bar || !p.on_button) return;
  auto choice = p.on_button;  // the handler may replace the bar, and with it this
  choice(button);
}

void NoticeBars::close(NoticePlace place, uint64_t bar, const std::function<void()>& take_away) {
  Place& p = places_[size_t(place)];
  if (p.bars != bar || !p.closable) return;
  // Moved out first, since take_away leads back to shown(), which clears on_closed.
  auto closed = std::move(p.on_closed);
  take_away();
  if (closed) closed();
}

}  // namespace tavorin::platform
