#pragma once
// A failed load of the application tried again by itself: on a schedule,
// and at once when the window comes back to the user or the network comes
// back. One retry at a time.

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "platform/platform.h"
#include "shell/recovery_target.h"

namespace tavorin::shell {

// The wait before automatic retry number `attempt` (0: the first) after a
// failed load: 1, 2, 5, 10 and 30 seconds, then every minute.
std::chrono::seconds retry_delay(size_t attempt);

// Whether a failed load is tried again by itself: a GET of the base URL's
// origin that failed for another reason than its certificate.
bool retries_by_itself(const platform::LoadFailure& failure, const std::string& base_url);

class Retries : public std::enable_shared_from_this<Retries> {
 public:
  Retries(RecoveryTarget target, std::string base_url)
      : target_(std::move(target)), base_url_(std::move(base_url)) {}

  // A main-frame load failed and the shell's page shows it; `again`: it is
  // tried again by itself (retries_by_itself).
  void failed(const platform::LoadFailure& failure, bool again);
  // A navigation of the main frame is about to start.
  void navigating(const std::string& url);
  // A document of the page's own came: the load worked.
  void loaded() { stop(); }
  void focus_back() { retry_now(); }
  void network_back() { retry_now(); }
  void stop();

 private:
  void schedule();
  void retry_due();
  void retry_now();

  RecoveryTarget target_;
  std::string base_url_;
  // A failed load being tried again: its URL, the retries made so far.
  std::optional<std::string> failed_url_;
  size_t attempts_ = 0;
  bool in_flight_ = false;  // a retry's load has not ended yet
  platform::Runtime::TimerId timer_ = 0;
};

}  // namespace tavorin::shell
