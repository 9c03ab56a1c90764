#pragma once
// What follows the end of the page's web process: a reload in place, until
// the process has ended too often; then the shell's page says so and
// nothing is reloaded by itself.

#include <chrono>
#include <cstddef>
#include <deque>

#include "shell/recovery_target.h"

namespace tavorin::shell {

// A page whose web process ended this many times within the window is not
// reloaded again.
inline constexpr size_t kCrashLimit = 3;
inline constexpr std::chrono::seconds kCrashWindow{60};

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

class CrashGuard {
 public:
  explicit CrashGuard(RecoveryTarget target, std::string base_url)
      : target_(std::move(target)), base_url_(std::move(base_url)) {}

  // The web process ended; by_request: the shell asked for it. Answers
  // whether the page was reloaded (false: the shell's page stands instead).
  bool process_ended(bool by_request);
  // A document of the page's own came, or the user left the shell's page
  // for another load: a fresh count.
  void page_loaded();

 private:
  RecoveryTarget target_;
  std::string base_url_;
  CrashRecord crashes_;
  bool crash_page_ = false;  // the page of repeated ends is shown
};

}  // namespace tavorin::shell
