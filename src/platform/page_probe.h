#pragma once
// Whether a page answers, as the user meets it. The engine finds a page not
// answering only when it has handed the page a key press; a click, the
// usual first move on a page that seems stuck, tells it nothing. So a
// backend checks the page itself when the user clicks or types in it: it
// asks the page for a trivial evaluation, and a page that has not answered
// within the deadline is taken as not answering until it does. The
// engine's view and this one make one state, told to the application.
//
// Checks follow the user's input only, one at a time, at most one every
// kSpacing: a page nobody touches is never asked, and no timer runs for it.

#include <chrono>
#include <cstdint>
#include <functional>

#include "platform/platform.h"

namespace tavorin::platform {

class PageProbe {
 public:
  // At most one check starts within this time of the one before.
  static constexpr std::chrono::milliseconds kSpacing{2000};
  // A page that has not answered a check within this time does not answer.
  static constexpr std::chrono::milliseconds kDeadline{2500};

  struct Hooks {
    // Starts check number `check` on the page; its answer comes back
    // through answered(check), whatever the evaluation's result.
    std::function<void(uint64_t check)> ask;
    // Whether the user can touch the page: it can be seen, and no dialog of
    // its own waits for the user's answer (the page's scripts wait with it).
    // Checks are made, and count, only then.
    std::function<bool()> visible;
    // The page's state changed: the engine's and the checks' together.
    std::function<void(bool responsive)> report;
  };

  PageProbe(Runtime& runtime, Hooks hooks);
  ~PageProbe();
  PageProbe(const PageProbe&) = delete;
  PageProbe& operator=(const PageProbe&) = delete;

  // The user pressed a button or a key in the page.
  void input();
  // The page answered check `check`; an answer to an older one is ignored.
  void answered(uint64_t check);
  // The engine's own view: is-web-process-responsive.
  void engine_changed(bool responsive);
  // The page showed itself alive otherwise (a document was committed):
  // whatever check is open counts as answered.
  void alive();
  // The web process ended: nothing asked of it will be answered, and the
  // next one starts out answering.
  void process_ended();

  bool responsive() const { return !engine_stuck_ && !check_stuck_; }

 private:
  void check_now();
  void deadline_passed();
  void settle();  // an open check is over: its timers go
  void tell(bool was_responsive);

  Runtime& runtime_;
  Hooks hooks_;
  uint64_t check_ = 0;  // the latest check's number; 0: none yet
  bool open_ = false;   // the latest check has not been answered
  std::chrono::steady_clock::time_point asked_at_{};
  Runtime::TimerId deadline_timer_ = 0;
  Runtime::TimerId later_timer_ = 0;  // a check put off by the spacing
  bool engine_stuck_ = false;
  bool check_stuck_ = false;
};

}  // namespace tavorin::platform
