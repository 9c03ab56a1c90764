#pragma once
// The bar for a page that stops answering: once the web process has not
// answered for a while, "The page is not responding." with a button to wait
// and one to end the page's process, whose end reloads the page (what was
// typed into it and not saved is lost with it).

#include <chrono>
#include <memory>

#include "platform/platform.h"
#include "shell/recovery_target.h"

namespace tavorin::shell {

// How long the page must be found not answering before the bar shows.
inline constexpr std::chrono::seconds kNotRespondingDelay{5};

inline constexpr const char* kNotRespondingText = "The page is not responding.";
inline constexpr const char* kWaitButton = "Wait";
inline constexpr const char* kReloadButton = "Stop and Reload";

class HangBar : public std::enable_shared_from_this<HangBar> {
 public:
  explicit HangBar(RecoveryTarget target) : target_(std::move(target)) {}

  // Whether the page's process answers, as the engine (or a probe of the
  // shell's) finds it.
  void responsive_changed(bool responsive);
  // The page's process ended: whatever it was stuck on went with it.
  void drop();

 private:
  void arm();
  void show();

  RecoveryTarget target_;
  bool unresponsive_ = false;
  platform::Runtime::TimerId timer_ = 0;
};

}  // namespace tavorin::shell
