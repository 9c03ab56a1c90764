#pragma once
// What the main web view does when its page cannot be had: a failed load is
// shown as a page of the shell's own and tried again by itself, a page that
// stops answering gets a bar to wait or reload, and a page whose web process
// keeps ending is no longer reloaded.

#include <chrono>
#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "bridge/app.h"
#include "platform/platform.h"
#include "shell/shell_pages.h"

namespace tavorin::shell {

// The wait before automatic retry number `attempt` (0: the first) after a
// failed load: 1, 2, 5, 10 and 30 seconds, then every minute.
std::chrono::seconds retry_delay(size_t attempt);

// Whether a failed load is tried again by itself: a GET of the base URL's
// origin that failed for another reason than its certificate.
bool retries_by_itself(const platform::LoadFailure& failure, const std::string& base_url);

// A page whose web process ended this many times within the window is not
// reloaded again.
inline constexpr size_t kCrashLimit = 3;
inline constexpr std::chrono::seconds kCrashWindow{60};
// How long the engine must find the page not answering before the bar shows.
inline constexpr std::chrono::seconds kNotRespondingDelay{5};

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

// The texts the shell's bar and pages use.
inline constexpr const char* kNotRespondingText = "The page is not responding.";
inline constexpr const char* kWaitButton = "Wait";
inline constexpr const char* kReloadButton = "Reload";

class LoadRecovery : public std::enable_shared_from_this<LoadRecovery> {
 public:
  LoadRecovery(bridge::App& app, std::string webview_label, std::string base_url);

  // Takes over the web view's failure, process and responsiveness reports,
  // and follows its navigations and page loads (the hooks already set run
  // first).
  void attach(platform::WebViewSpec& spec);

  const std::string& webview_label() const { return label_; }
  // From the event loop: the window's focus, the system's network.
  void focus_changed(bool focused);
  void network_changed(bool available);

 private:
  bool load_failed(const platform::LoadFailure& failure);
  void navigating(const std::string& url);
  void page_loaded();
  void process_ended(bool by_request);
  void responsive_changed(bool responsive);

  platform::WebView* webview() const;
  platform::Window* window() const;
  // Shows the page for `url`; false when the URL is not one to show it for.
  bool show(ShellPage page, const std::string& url);
  void schedule();
  void retry_due();
  void retry_now();
  void stop_retrying();
  void arm_not_responding();
  void show_not_responding();
  void drop_not_responding();

  bridge::App& app_;
  std::string label_;
  std::string base_url_;

  // A failed load being tried again: its URL, the retries made so far.
  std::optional<std::string> failed_url_;
  size_t attempts_ = 0;
  bool in_flight_ = false;  // a retry's load has not ended yet
  platform::Runtime::TimerId retry_timer_ = 0;

  CrashRecord crashes_;
  bool crash_page_ = false;  // the page of repeated crashes is shown

  bool unresponsive_ = false;
  platform::Runtime::TimerId hang_timer_ = 0;
};

}  // namespace tavorin::shell
