#pragma once
// What follows the end of the page's web process. The page is reloaded in
// place, until the process has ended too often; then the shell's page says
// so and nothing is reloaded by itself. Where even that cannot be shown (its
// process ends too, or a process ends again before any page has loaded, as
// when web processes die as they start), the engine is asked for no page at
// all: a native message stands in the web view's place until the user asks
// to try again. Each new page asks the engine for a new process, so this is
// what bounds how many it starts.

#include <chrono>
#include <cstddef>
#include <deque>
#include <memory>
#include <string>

#include "shell/recovery_target.h"

namespace tavorin::shell {

// A page whose web process ended this many times within the window is not
// reloaded again.
inline constexpr size_t kCrashLimit = 3;
inline constexpr std::chrono::seconds kCrashWindow{60};

inline constexpr const char* kProcessKeepsEndingText =
    "The page cannot be shown because the process that shows it keeps ending.";
inline constexpr const char* kTryAgainButton = "Try Again";

// The recent ends of a web process.
class CrashRecord {
 public:
  using Clock = std::chrono::steady_clock;
  // Counts an end at `now`; true when it is the kCrashLimit-th within
  // kCrashWindow.
  bool count(Clock::time_point now);
  void clear() { ends_.clear(); }

 private:
  std::deque<Clock::time_point> ends_;
};

class CrashGuard : public std::enable_shared_from_this<CrashGuard> {
 public:
  CrashGuard(RecoveryTarget target, std::string base_url)
      : target_(std::move(target)), base_url_(std::move(base_url)) {}

  // The web process ended; by_request: the shell asked for it. Answers
  // whether the page is being reloaded (false: the shell's page or the
  // native message stands instead).
  bool process_ended(bool by_request);
  // A main document committed; own: the shell's page.
  void committed(bool own);
  // The shell's page for a failed load takes the place of whatever was
  // shown: where that was the page of repeated ends, the user left it.
  void page_replaced();

  bool stopped() const { return stopped_; }

 private:
  void show_crash_page(platform::WebView& view);
  void stop();
  void try_again();
  // The message taken away, with a fresh count.
  void clear_stop();

  RecoveryTarget target_;
  std::string base_url_;
  CrashRecord crashes_;
  bool crash_page_ = false;    // the page of repeated ends is asked for or shown
  bool unloaded_end_ = false;  // a process ended, and no document has committed since
  bool stopped_ = false;       // the native message stands
};

}  // namespace tavorin::shell
