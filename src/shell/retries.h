#pragma once
// A failed load of the application tried again by itself: on a schedule
// that grows and is spread out, so that the clients of a service that
// restarts do not all come back in the same second, and at once when the
// window comes back to the user or the network comes back. One retry at a
// time; however a retry's load ends, the next one is scheduled or the
// retries stop.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/platform.h"
#include "shell/recovery_target.h"

namespace tavorin::shell {

// The longest wait between two retries.
inline constexpr std::chrono::minutes kLongestRetryWait{5};
// Each wait is spread by up to this share either way.
inline constexpr double kRetrySpread = 0.2;
// Retries the focus or the network brings come at most once in this time.
inline constexpr std::chrono::seconds kPromptedRetryGap{10};

// The wait before automatic retry number `attempt` (0: the first) after a
// failed load, before it is spread: 1, 2, 5, 10 and 30 seconds, then
// doubling to kLongestRetryWait.
std::chrono::milliseconds retry_wait(size_t attempt);
// That wait spread: `spread` from -1 to 1 takes kRetrySpread of it off or
// puts it on.
std::chrono::milliseconds retry_delay(size_t attempt, double spread);
// A spread from the system's random source, uniform in [-1, 1].
double random_spread();

// Whether a failed load is tried again by itself: a GET of the base URL's
// origin that failed for another reason than its certificate.
bool retries_by_itself(const platform::LoadFailure& failure, const std::string& base_url);

class Retries : public std::enable_shared_from_this<Retries> {
 public:
  Retries(RecoveryTarget target, std::string base_url,
          std::function<double()> spread = random_spread)
      : target_(std::move(target)), base_url_(std::move(base_url)), spread_(std::move(spread)) {}

  // A main-frame load failed and the shell's page shows it; `again`: it is
  // tried again by itself (retries_by_itself).
  void failed(const platform::LoadFailure& failure, bool again);
  // A main-frame load ended with no document and no failure: cancelled,
  // turned into a download, replaced.
  void load_ended();
  // A main-frame navigation is about to start, or was refused (`allowed`
  // false) by the web view's policy.
  void navigating(const std::string& url, bool allowed);
  // A document of the page's own came: the load worked.
  void loaded() { stop(); }
  // The page's process ended, and the web view reloads what it had.
  void reloading();
  void focus_back() { prompted(); }
  void network_back() { prompted(); }
  void stop();

  bool active() const { return failed_url_.has_value(); }

 private:
  bool is_failed_url(const std::string& url) const;
  void schedule(std::chrono::milliseconds delay);
  void cancel_timer();
  void retry_due();
  void retry_now();
  void prompted();

  RecoveryTarget target_;
  std::string base_url_;
  std::function<double()> spread_;
  // A failed load being tried again: its URL, the retries made so far.
  std::optional<std::string> failed_url_;
  size_t attempts_ = 0;
  bool in_flight_ = false;  // a load of what failed has not ended yet
  // The load the shell has just asked for is yet to pass the navigation
  // policy; loads in flight that a newer one of what failed replaced.
  bool own_load_coming_ = false;
  size_t superseded_ = 0;
  platform::Runtime::TimerId timer_ = 0;
  std::optional<std::chrono::steady_clock::time_point> last_prompted_;
};

}  // namespace tavorin::shell
