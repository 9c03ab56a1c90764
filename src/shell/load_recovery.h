#pragma once
// What the main web view does when its page does not load: a failed load is
// shown as a page of the shell's own and tried again by itself (Retries), a
// page whose web process ends is reloaded until it ends too often
// (CrashGuard), and a page that stops answering gets a bar (HangBar). This
// part only hands each of them the web view's reports.

#include <functional>
#include <memory>
#include <string>

#include "bridge/app.h"
#include "platform/platform.h"
#include "shell/crash_guard.h"
#include "shell/hang_bar.h"
#include "shell/recovery_target.h"
#include "shell/retries.h"

namespace tavorin::shell {

class LoadRecovery : public std::enable_shared_from_this<LoadRecovery> {
 public:
  // `spread`: the retries' spread source (tests); null: the system's random.
  LoadRecovery(bridge::App& app, std::string webview_label, std::string base_url,
               std::function<double()> spread = nullptr);

  // Takes over the web view's failure, process and responsiveness reports,
  // and follows its navigations and page loads (the hooks already set run
  // first).
  void attach(platform::WebViewSpec& spec);

  const std::string& webview_label() const { return target_.webview_label(); }
  // From the event loop: the window's focus, the system's network.
  void focus_changed(bool focused);
  void network_changed(bool available);

 private:
  bool load_failed(const platform::LoadFailure& failure);
  void page_loaded();
  void process_ended(bool by_request);

  RecoveryTarget target_;
  std::string base_url_;
  std::shared_ptr<Retries> retries_;
  std::shared_ptr<CrashGuard> crash_guard_;
  std::shared_ptr<HangBar> hang_bar_;
};

}  // namespace tavorin::shell
