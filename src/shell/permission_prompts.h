#pragma once
// What the hosted pages may use of the user's (location, camera, microphone,
// the screen, the clipboard): the base URL's origin asks the user in a bar
// over the web view, once a kind for the run; every other origin is refused
// without asking. Notifications are granted to the base URL's origin from
// the start and refused to every other one.

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bridge/app.h"
#include "platform/platform.h"

namespace tavorin::shell {

inline constexpr const char* kAllowButton = "Allow";
inline constexpr const char* kDenyButton = "Deny";
// A press on Allow this soon after the bar came up is not taken: a page
// asks as the user clicks, and can ask for a second click where Allow is
// about to be drawn. Deny, and closing, count at once.
inline constexpr std::chrono::milliseconds kAllowDelay{500};

// The bar's question: "app.example wants to know your location.", the site
// named by its host (and port, when not the scheme's own).
std::string permission_question(const std::string& site,
                                const std::vector<platform::PermissionKind>& kinds);

class PermissionPrompts : public std::enable_shared_from_this<PermissionPrompts> {
 public:
  PermissionPrompts(bridge::App& app, std::string window_label, std::string base_url);

  // Takes the web view's permission requests, and follows its page loads
  // (the hooks already set run first).
  void attach(platform::WebViewSpec& spec);

  void request(const platform::PermissionRequest& request, std::function<void(bool)> answer);

 private:
  using Kind = platform::PermissionKind;
  struct Prompt {
    std::vector<Kind> kinds;  // those the user is asked about
    std::function<void(bool)> answer;
  };
  bool asking_about(Kind kind) const;
  void show_next();
  void answered(bool allow);
  void page_loaded();
  platform::Window* window() const;

  bridge::App& app_;
  std::string label_;
  std::string origin_;            // the base URL's
  std::string site_;              // as the bar names it
  std::map<Kind, bool> answers_;  // the user's, for this run
  // The prompt showing first, then those waiting for the bar; no two share
  // a kind, so there are never more than the kinds.
  std::deque<Prompt> prompts_;
  std::chrono::steady_clock::time_point shown_at_{};  // the bar of the first
};

}  // namespace tavorin::shell
