/*
 * Turns a refused download into a bar on the window that holds the web view. The hook set by
 * attach() leads to refused(), which builds the message from a cleaned file name and adds a button
 * when the browser can fetch the URL again. The bar and timer_ go together: a new refusal replaces
 * the one and restarts the other, and a press, a close or the timeout ends both. The callbacks
 * hold weak pointers, so the object must be owned by a shared_ptr.
 */
#include "shell/download_notice.h"

#include <utility>

#include "support/code_point.h"
#include "support/url.h"

namespace tavorin::shell {

namespace {

// Characters a file name shows nothing good with: C0 and C1 controls and
// DEL, line and paragraph separators, and the bidirectional marks,
// embeddings, overrides and isolates.
bool is_hidden_control(char32_t c) {
  return c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x061c || c == 0x200e || c == 0x200f ||
         c == 0x2028 || c == 0x2029 || (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069);
}

bool is_blank(char32_t c) { return c == U' ' || c == 0x00a0 || c == 0x3000; }

}  // namespace

std::string shown_file_name(std::string_view suggested) {
  std::u32string name;
  bool in_run = false;
  for (char32_t c : decode_utf8_lossy(suggested)) {
    if (is_hidden_control(c)) {
      // Only the first of a run adds a space: "a", two overrides and "b" become "a b".
      if (!in_run) name.push_back(U' ');
      in_run = true;
      continue;
    }
    in_run = false;
    name.push_back(c);
  }
  size_t begin = 0, end = name.size();
  while (begin < end && is_blank(name[begin])) ++begin;
  while (end > begin && is_blank(name[end - 1])) --end;
  // Trimmed after the controls became spaces, so that those at the ends go too; a name of controls
  // alone ends up empty.
  name = name.substr(begin, end - begin);
  if (name.empty()) return kUnnamedFile;
  if (name.size() > kShownNameLimit) {
    constexpr size_t kTail = 20;
    // 64 - 20 - 1 leaves 43: a name of 100 code points keeps its first 43 and last 20 around the
    // ellipsis, 64 in all.
    const size_t head = kShownNameLimit - kTail - 1;
    name = name.substr(0, head) + U"\u2026" + name.substr(name.size() - kTail);
  }
  return encode_utf8(name);
}

std::string download_refused_message(std::string_view suggested, std::string_view app_name) {
  return shown_file_name(suggested) + " was not saved: " + std::string(app_name) +
         " does not save downloads.";
}

bool opens_in_browser(const platform::RefusedDownload& download) {
  if (download.method != "GET") return false;
  auto parsed = url::parse(download.url);
  return parsed && (parsed->scheme == "http" || parsed->scheme == "https");
}

DownloadNotice::DownloadNotice(bridge::App& app, std::string webview_label,
                               std::function<void(const std::string& url)> hand_off)
    : app_(app), label_(std::move(webview_label)), hand_off_(std::move(hand_off)) {}

void DownloadNotice::attach(platform::WebViewSpec& spec) {
  std::weak_ptr<DownloadNotice> weak = weak_from_this();
  spec.on_download_refused = [weak](const platform::RefusedDownload& download) {
    if (auto self = weak.lock()) self->refused(download);
  };
}

platform::Window* DownloadNotice::window() const {
  auto ref = app_.registry().webview(label_);
  return ref ? ref->window->window.get() : nullptr;
}

void DownloadNotice::refused(const platform::RefusedDownload& download) {
  platform::Window* w = window();
  if (!w) return;
  platform::WindowNotice notice;
  notice.kind = platform::WindowNotice::Kind::Info;
  notice.message = download_refused_message(download.suggested_name, app_.context().identity.name);
  notice.closable = true;
  std::weak_ptr<DownloadNotice> weak = weak_from_this();
  if (opens_in_browser(download)) {
    notice.buttons = {kOpenInBrowserButton};
    // The URL is copied into the handler, as `download` is a reference that need not outlive this
    // call.
    notice.on_button = [weak, url = download.url](size_t) {
      auto self = weak.lock();
      if (!self) return;
      self->take_away();
      self->hand_off_(url);
    };
  }
  notice.on_closed = [weak] {
    if (auto self = weak.lock()) self->stop_timer();
  };
  // The one bar of this place takes the latest refusal's word, and its time
  // starts again.
  w->set_notice(platform::NoticePlace::Download, std::move(notice));
  // Without this the earlier bar's timer would cut the new one short: with refusals at 0 s and 8
  // s, the second bar would go after 2 s instead of 10.
  stop_timer();
  // Whatever replaces or takes the bar away stops its timer first.
  timer_ = app_.runtime().start_timer(kDownloadNoticeTime, [weak] {
    auto self = weak.lock();
    if (!self) return;
    // This timer has fired, so its id is cleared before take_away() would try to cancel it.
    self->timer_ = 0;
    self->take_away();
  });
}

void DownloadNotice::take_away() {
  stop_timer();
  if (platform::Window* w = window()) w->set_notice(platform::NoticePlace::Download, std::nullopt);
}

void DownloadNotice::stop_timer() {
  if (timer_) app_.runtime().cancel_timer(timer_);
  timer_ = 0;
}

}  // namespace tavorin::shell
