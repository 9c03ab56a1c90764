#pragma once
// The handlers of the bars over a window's web view, kept alike by every
// backend. A press on a bar reaches its handler through the event loop (the
// handler may take that very bar away, better not done inside the bar's own
// signal), and by then the bar may be gone or replaced: a double click, a
// newer download, the next question. Each place counts the bars it has had
// and every press carries the count of the bar it was made on, so a press
// on a bar no longer shown reaches no handler.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#include "platform/platform.h"

namespace tavorin::platform {

class NoticeBars {
 public:
  // The place now shows `notice`, or no bar: keeps its handlers and answers
  // the count that presses on it carry.
  uint64_t shown(NoticePlace place, const std::optional<WindowNotice>& notice);
  // The count of the bar the place shows (or last showed).
  uint64_t current(NoticePlace place) const { return places_[size_t(place)].bars; }
  // Button `button` of bar `bar` was pressed.
  void press(NoticePlace place, uint64_t bar, size_t button) const;
  // The close button of bar `bar` was pressed: `take_away` takes the bar off
  // the window (the backend's own set_notice(place, std::nullopt)), then its
  // on_closed runs.
  void close(NoticePlace place, uint64_t bar, const std::function<void()>& take_away);

 private:
  struct Place {
    uint64_t bars = 0;  // shown so far, the current one included
    bool closable = false;
    std::function<void(size_t)> on_button;
    std::function<void()> on_closed;
  };
  std::array<Place, kNoticePlaces> places_;
};

}  // namespace tavorin::platform
