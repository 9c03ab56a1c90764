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

// Gives a web, mail or telephone URL to the link opener, off the main thread
// (see handle_new_window) and one at a time; false, having done nothing, for
// any other URL, and while 8 hand-offs are waiting already.
bool hand_off_link(bridge::App& app, const std::string& url);

// Tells the user, on a bar of the main window they can close, that nothing
// the site keeps (their sign-in among it) outlasts this run, and why: `why`
// as the platform words it.
void show_storage_unavailable(bridge::App& app, const std::string& why);

// What becomes of a navigation of the page or one of its frames.
enum class LinkHandling {
  Engine,   // the web view goes there; what it cannot show leaves the page as it is
  HandOff,  // mail and telephone: to the desktop, the page staying as it is
  Refuse,   // local files: never shown in place of the hosted application
};
LinkHandling link_handling(const std::string& url);

}  // namespace tavorin::shell
