#pragma once
// The main window: its settings, the setup hook that creates it, and the
// policy for new-window requests.

#include <string>

#include "bridge/app.h"
#include "platform/platform.h"
#include "support/result.h"

namespace tavorin::shell {

struct MainWindowSpec {
  std::string label = "main";  // the window and its web view share it
  std::string url;             // the base URL, loaded as external content
  std::string title = "Tavorin";
  platform::LogicalSize inner_size{1280.0, 800.0};
  platform::LogicalSize min_inner_size{800.0, 600.0};
  std::optional<platform::LogicalSize> max_inner_size;  // none
};

MainWindowSpec main_window_spec();

// The setup hook: creates the main window on the base URL.
Result<void> create_main_window(bridge::App& app);

// Hands web, mail and telephone URLs to the link opener and always answers
// Deny. The hand-off runs off the main thread: a launcher such as xdg-open
// may wait for the program it starts, and the window must not freeze.
platform::NewWindowDecision handle_new_window(bridge::App& app, const std::string& url);

// Whether a new-window URL's scheme is handed off.
bool is_handed_off_scheme(const std::string& scheme);

}  // namespace tavorin::shell
