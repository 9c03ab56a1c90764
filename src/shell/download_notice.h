#pragma once
// What the window says when the page starts a download. Nothing is ever
// saved: a bar names the file that was not, offers the system's browser for
// a web URL, and goes by itself after a while. Refusals in a row share the
// one bar, which names the latest.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "bridge/app.h"
#include "platform/platform.h"

namespace tavorin::shell {

// The longest file name the bar shows, in code points.
inline constexpr size_t kShownNameLimit = 64;
// How long the bar stays when the user does nothing with it.
inline constexpr std::chrono::seconds kDownloadNoticeTime{10};
inline constexpr const char* kOpenInBrowserButton = "Open in Browser";
// What the bar calls a file that came without a name.
inline constexpr const char* kUnnamedFile = "The file";

// A suggested file name as the bar shows it: ill-formed UTF-8 as U+FFFD;
// each run of control characters, line or paragraph separators and
// bidirectional formatting characters (which could make "exe.pdf" of
// "fdp.exe") as one space; blank ends trimmed; and a name longer than
// kShownNameLimit cut in its middle with "…", so that its end (the kind of
// file) stays. A name with nothing left is kUnnamedFile.
std::string shown_file_name(std::string_view suggested);

// "NAME was not saved: APP does not save downloads."
std::string download_refused_message(std::string_view suggested, std::string_view app_name);

// Whether the bar offers the browser: an http or https URL fetched with GET,
// which the browser can fetch again. A form's POST it could not repeat, and
// blob: and data: URLs live in the page alone.
bool opens_in_browser(const platform::RefusedDownload& download);

class DownloadNotice : public std::enable_shared_from_this<DownloadNotice> {
 public:
  // hand_off gives a URL to the system, on the user's press only.
  DownloadNotice(bridge::App& app, std::string webview_label,
                 std::function<void(const std::string& url)> hand_off);

  // Takes the web view's refused downloads.
  void attach(platform::WebViewSpec& spec);

 private:
  void refused(const platform::RefusedDownload& download);
  void take_away();
  void stop_timer();
  platform::Window* window() const;

  bridge::App& app_;
  std::string label_;
  std::function<void(const std::string&)> hand_off_;
  platform::Runtime::TimerId timer_ = 0;  // the shown bar's
};

}  // namespace tavorin::shell
