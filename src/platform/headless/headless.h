#pragma once
// An in-process backend without a display, for tests: a task queue stands in
// for the event loop, windows and web views keep their state in fields, and
// the drivers below play the page's and the user's part.
//
// Determinism: nothing runs unless the test drains the queue (run_until_idle)
// or runs the loop (run); close() and posted tasks wait in the queue, in
// order. Window notifications (on_resized, on_moved, on_focus_changed,
// on_theme_changed, on_scale_changed) fire at once, from the setter or
// driver that changed the state, and only when it did change; creating a
// window reports nothing.
//
// Defaults: a window has its spec's inner size and is centred on the one
// monitor, "Headless", 1920x1080 at scale 1 (set_monitor changes it).

#include <array>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/main_request.h"
#include "platform/notice_bars.h"
#include "platform/notices.h"
#include "platform/own_page.h"
#include "platform/platform.h"

namespace tavorin::platform::headless {

class HeadlessRuntime;
class HeadlessWindow;

// What became of one custom-scheme request the test sent.
class PendingSchemeResponse {
 public:
  bool finished() const;
  std::optional<SchemeResponse> response() const;
  int finish_calls() const;  // a reply must be finished at most once
  bool dropped() const;      // the reply was destroyed unanswered

 private:
  friend class HeadlessWebView;
  friend class HeadlessSchemeReply;
  mutable std::mutex mutex_;
  std::optional<SchemeResponse> response_;
  int finish_calls_ = 0;
  bool dropped_ = false;
};

class HeadlessWebView final : public WebView {
 public:
  HeadlessWebView(HeadlessRuntime& runtime, HeadlessWindow& window, WebViewSpec spec);

  const std::string& label() const override { return spec_.label; }
  std::string url() const override { return url_; }
  void evaluate_script(const std::string& script) override;
  PhysicalPosition position() const override { return {0, 0}; }
  PhysicalSize size() const override;
  Result<void> print() override;
  void reload() override { ++reloads_; }
  void load(const std::string& url) override {
    loads_.push_back(url);
    main_request_.sent(url, "GET", true);
  }
  void show_own_page(const std::string& html, const std::string& url) override;
  bool showing_own_page() const override { return own_shown_; }
  // As the engine does: on_process_ended follows with by_request.
  void terminate_web_process() override { end_web_process(true); }
  Result<void> set_zoom(double level) override;
  Result<void> set_focus() override;
  Result<void> set_visible(bool visible) override;
  Result<void> set_background_color(std::optional<uint32_t> rgba) override;
  Result<void> clear_browsing_data() override;

  // Drivers: what the page does.
  // Runs the scheme's handler, then drains the runtime's queue; answers the
  // response if the reply was finished by then. A scheme with no handler
  // answers nothing.
  std::optional<SchemeResponse> send_scheme_request(const std::string& scheme,
                                                    SchemeRequest request);
  // Runs the handler only; the test decides when to look.
  std::shared_ptr<PendingSchemeResponse> start_scheme_request(const std::string& scheme,
                                                              SchemeRequest request);
  // A script message as the shell world's relay posts it: the body and the
  // URL of the frame whose relay sent it (empty: the web view's current URL).
  // A frame of any URL can be staged; it is judged by that URL. A body over
  // kMaxRequestBody is handed on as the real layer hands it: flagged, unread.
  // The runtime's queue is drained after it, as the real loop turns between
  // two messages.
  void post_message(const std::string& body, const std::string& frame_url = "");
  // A new-window request; no handler denies.
  NewWindowDecision request_new_window(const std::string& url, const WindowFeatures& features = {});
  // A permission request as the engine makes it. The answer lands in the
  // returned value: nullopt while none came; false when the handler dropped
  // the answer unused, or there is no handler.
  std::shared_ptr<std::optional<bool>> request_permission(PermissionRequest request);
  // The web content process ended by itself (a crash): on_process_ended,
  // or without one the web view reloads, as the real one does.
  void crash_web_process() { end_web_process(false); }
  // A main-frame load failed; answers whether a page of the shell's own was
  // shown in place of the engine's.
  bool fail_load(const LoadFailure& failure);
  // A document request goes out, from the main frame or another frame, as
  // the engine reports its requests; fail_main_load takes the method from
  // the main frame's last one, as a real backend does.
  void send_request(const std::string& url, const std::string& method, bool main_frame) {
    main_request_.sent(url, method, main_frame);
  }
  // A main-frame load of that kind failed at `url`, with the method and the
  // network's state filled in as a real backend fills them in.
  bool fail_main_load(LoadFailure::Kind kind, const std::string& url);
  // A main-frame load ended without a document or a failure (cancelled,
  // refused, turned into a download): on_load_dropped.
  void drop_load(const std::string& url);
  // The engine's view of the web process changed.
  void set_responsive(bool responsive);
  // The page started a download, which the engine refused.
  void refuse_download(const RefusedDownload& download);
  void set_url(std::string url) { url_ = std::move(url); }
  // The page navigates (or reloads, with its own URL): asks on_navigation,
  // then commits the new document (on_page_load). Answers whether it went.
  bool navigate(const std::string& url);
  // A page of the shell's own commits as show_own_page() asks for it, unless
  // the test holds it back to commit it later (commit_own_page), so that the
  // page's own loads can come in between, as the engine's may.
  void hold_own_pages(bool hold) { hold_own_ = hold; }
  bool commit_own_page();  // false with none held back
  // Commits the document of the last load(), as a server answering it.
  bool finish_load();

  // What the backend was asked to do.
  const std::vector<std::string>& evaluated_scripts() const { return scripts_; }
  void clear_evaluated_scripts() { scripts_.clear(); }
  const std::vector<std::string>& user_scripts() const { return spec_.user_scripts; }
  const WebViewSpec& spec() const { return spec_; }
  int reloads() const { return reloads_; }
  const std::vector<std::string>& loads() const { return loads_; }  // load() calls, in order
  struct OwnPage {
    std::string html, url;
  };
  const std::vector<OwnPage>& own_pages() const { return own_pages_; }  // show_own_page calls
  int terminations() const { return terminations_; }                    // asked to end
  int prints() const { return prints_; }
  double zoom() const { return zoom_; }
  bool visible() const { return visible_; }
  std::optional<uint32_t> background_color() const { return background_; }
  int browsing_data_clears() const { return clears_; }

 private:
  HeadlessRuntime& runtime_;
  HeadlessWindow& window_;
  WebViewSpec spec_;
  std::string url_;
  void end_web_process(bool by_request);
  // A main document committed: told apart by its own URL, as a real backend does.
  void commit(const std::string& document_url, const std::string& url);
  std::vector<std::string> scripts_;
  std::vector<std::string> loads_;
  std::vector<OwnPage> own_pages_;
  OwnPageMark own_mark_;
  MainRequest main_request_;
  bool own_shown_ = false;
  bool hold_own_ = false;
  std::optional<std::string> held_own_;  // the URL of the page held back
  int reloads_ = 0, prints_ = 0, clears_ = 0, terminations_ = 0;
  double zoom_ = 1;
  bool visible_ = true;
  std::optional<uint32_t> background_;
};

class HeadlessWindow final : public Window, public std::enable_shared_from_this<HeadlessWindow> {
 public:
  HeadlessWindow(HeadlessRuntime& runtime, WindowSpec spec);

  const std::string& label() const override { return label_; }
  WebView& webview() override { return *web_; }
  HeadlessWebView& headless_webview() { return *web_; }

  std::string title() const override { return title_; }
  Theme theme() const override;
  double scale_factor() const override;
  Result<PhysicalPosition> inner_position() const override;
  Result<PhysicalPosition> outer_position() const override { return inner_position(); }
  PhysicalSize inner_size() const override;
  PhysicalSize outer_size() const override;
  bool is_fullscreen() const override { return fullscreen_; }
  bool is_minimized() const override { return minimized_; }
  bool is_maximized() const override { return maximized_; }
  bool is_focused() const override { return focused_; }
  bool is_decorated() const override { return decorated_; }
  bool is_resizable() const override { return resizable_; }
  bool is_maximizable() const override { return maximizable_; }
  bool is_minimizable() const override { return minimizable_; }
  bool is_closable() const override { return closable_; }
  bool is_visible() const override { return visible_; }
  bool is_enabled() const override { return enabled_; }
  bool is_always_on_top() const override { return always_on_top_; }
  std::optional<Monitor> current_monitor() const override;

  Result<void> set_title(const std::string& title) override;
  Result<void> maximize() override;
  Result<void> unmaximize() override;
  Result<void> minimize() override;
  Result<void> unminimize() override;
  Result<void> show() override;
  Result<void> hide() override;
  Result<void> close() override;
  Result<void> destroy() override;
  Result<void> center() override;
  Result<void> set_focus() override;
  Result<void> set_resizable(bool) override;
  Result<void> set_maximizable(bool) override;
  Result<void> set_minimizable(bool) override;
  Result<void> set_closable(bool) override;
  Result<void> set_decorations(bool) override;
  Result<void> set_shadow(bool) override;
  Result<void> set_always_on_top(bool) override;
  Result<void> set_always_on_bottom(bool) override;
  Result<void> set_fullscreen(bool) override;
  Result<void> set_skip_taskbar(bool) override;
  Result<void> set_enabled(bool) override;
  Result<void> set_focusable(bool) override;
  Result<void> set_visible_on_all_workspaces(bool) override;
  Result<void> set_size(SizeValue) override;
  Result<void> set_min_size(std::optional<SizeValue>) override;
  Result<void> set_max_size(std::optional<SizeValue>) override;
  Result<void> set_position(PositionValue) override;
  Result<void> request_user_attention(std::optional<UserAttention>) override;
  Result<void> start_dragging() override;
  Result<void> start_resize_dragging(ResizeDirection) override;
  Result<void> set_cursor_visible(bool) override;
  Result<void> set_cursor_grab(bool) override;
  Result<void> set_cursor_position(PositionValue) override;
  Result<void> set_cursor_icon(const std::string& name) override;
  Result<void> set_ignore_cursor_events(bool) override;
  Result<void> set_icon(uint32_t width, uint32_t height, const std::vector<uint8_t>& rgba) override;
  Result<void> set_theme(std::optional<Theme>) override;
  Result<void> set_background_color(std::optional<uint32_t> rgba) override;
  Result<void> set_window_menu(std::optional<MenuBar> menu) override;
  Result<void> popup_menu(MenuBar items, std::optional<PositionValue> at) override;
  void set_notice(NoticePlace place, std::optional<WindowNotice> notice) override {
    notice_bars_.shown(place, notice);
    notice_[size_t(place)] = std::move(notice);
  }

  void set_stand_in(std::optional<WindowNotice> message) override {
    stand_in_ = std::move(message);
  }
  // The message in the web view's place, if one stands there.
  const std::optional<WindowNotice>& stand_in() const { return stand_in_; }
  // The user presses that button of it; false without one. Posted, as the
  // bars' answers are.
  bool press_stand_in_button(const std::string& text);

  // The bar at that place over the web view, if one is shown.
  const std::optional<WindowNotice>& notice(NoticePlace place = NoticePlace::Page) const {
    return notice_[size_t(place)];
  }
  // The user's press on that button of the bar at that place, on its way
  // through the loop as the real bar's presses are: running it delivers it,
  // after whatever came first (a second press of a double click, a newer
  // bar). Null without such a button.
  std::function<void()> notice_press(const std::string& text,
                                     NoticePlace place = NoticePlace::Page);
  // The same for the close button of a closable bar.
  std::function<void()> notice_close_press(NoticePlace place = NoticePlace::Page);
  // The user presses that button of the bar at that place; false without
  // one. The press is posted and delivered, as the real bar's is.
  bool press_notice_button(const std::string& text, NoticePlace place = NoticePlace::Page);
  // The user presses the close button of the bar at that place; false
  // without a closable one. Posted as a press is: the bar goes, then its
  // on_closed runs.
  bool press_notice_close(NoticePlace place = NoticePlace::Page);

  // The menu bar the window shows (its own, else the application menu), or null.
  const MenuBar* shown_menu() const;
  struct Popup {
    MenuBar items;
    std::optional<PositionValue> at;
  };
  const std::vector<Popup>& popups() const { return popups_; }
  // The user chooses the item with that id in the shown bar or the last
  // popup (a check item toggles first); false when there is no such
  // enabled item without a system action.
  bool choose_menu_item(const std::string& id);

  // Drivers: what the user does. The close button asks the application at
  // once (as the window system's delete event does); destroyed() tells
  // whether the window is gone.
  void press_close_button();
  // Files dragged over the web view: reported as the window system would.
  void drag(const DragEvent& event);
  bool destroyed() const { return destroyed_; }
  // The logical size the window has now (after its limits).
  LogicalSize logical_inner_size() const { return size_; }
  std::optional<LogicalSize> min_size() const { return min_size_; }
  std::optional<LogicalSize> max_size() const { return max_size_; }
  LogicalPosition logical_position() const { return position_; }
  std::optional<UserAttention> user_attention() const { return attention_; }
  int drags() const { return drags_; }
  bool attention_requested() const { return attention_requested_; }

 private:
  friend class HeadlessRuntime;
  LogicalSize clamp(LogicalSize s) const;
  PhysicalPosition position() const;
  double to_logical(double v, bool logical) const { return logical ? v : v / scale_factor(); }
  void handle_close_request();
  // Reports what changed since the application was last told (size,
  // position, focus, theme), as a window system's notifications would.
  void settle();

  HeadlessRuntime& runtime_;
  std::string label_;
  std::unique_ptr<HeadlessWebView> web_;
  std::string title_;
  LogicalSize size_;
  LogicalPosition position_;
  std::optional<LogicalSize> min_size_, max_size_;
  std::optional<Theme> theme_;
  std::optional<UserAttention> attention_;
  bool attention_requested_ = false;
  bool fullscreen_ = false, minimized_ = false, maximized_ = false, focused_ = false;
  bool decorated_ = true, resizable_ = true, maximizable_ = true, minimizable_ = true;
  bool closable_ = true, visible_ = true, enabled_ = true, always_on_top_ = false;
  bool always_on_bottom_ = false, skip_taskbar_ = false, focusable_ = true, all_workspaces_ = false;
  bool shadow_ = true, cursor_visible_ = true, cursor_grab_ = false, ignore_cursor_ = false;
  std::optional<uint32_t> background_;
  int drags_ = 0;
  bool destroyed_ = false;
  std::optional<MenuBar> window_menu_;
  std::vector<Popup> popups_;
  std::array<std::optional<WindowNotice>, kNoticePlaces> notice_;
  std::optional<WindowNotice> stand_in_;
  NoticeBars notice_bars_;
  WindowNotices notices_;
};

// Records what it was asked to show, as a file manager on the session bus
// would receive it.
class HeadlessFileViewer final : public FileViewer {
 public:
  Result<bool> show_items(const std::vector<std::string>& file_urls) override;

  // Test side, any thread.
  std::vector<std::vector<std::string>> shown() const;  // every request, in order
  void set_present(bool present);                       // false: no file manager to ask
  void fail_next(std::string error);                    // the next request fails, once

 private:
  mutable std::mutex mutex_;
  std::vector<std::vector<std::string>> shown_;
  bool present_ = true;
  std::optional<std::string> next_error_;
};

class HeadlessRuntime final : public Runtime {
 public:
  explicit HeadlessRuntime(RuntimeOptions options = {});
  ~HeadlessRuntime() override;

  void post(std::function<void()> fn) override;
  // Runs after every task posted with post(), as the real loop runs it
  // after the input and engine messages waiting.
  void post_after_messages(std::function<void()> fn) override;
  bool is_main_thread() const override { return std::this_thread::get_id() == main_thread_; }
  // Timers follow a clock of the test's own, which only advance() moves.
  TimerId start_timer(std::chrono::milliseconds delay, std::function<void()> fn) override;
  void cancel_timer(TimerId id) override;
  std::chrono::steady_clock::time_point now() const override { return now_; }
  // Fires on_ready, then runs tasks until exit() or until, after the ready
  // event, no window remains and nothing is queued (as a GUI application
  // ends when its last window is gone).
  int run(RuntimeEvents events) override;
  void exit(int status) override;
  Result<std::shared_ptr<Window>> create_window(WindowSpec spec) override;
  std::vector<Monitor> monitors() const override { return {monitor_}; }
  std::optional<Monitor> primary_monitor() const override { return monitor_; }
  std::optional<Monitor> monitor_from_point(double x, double y) const override;
  Result<CursorPosition> cursor_position() const override;
  void activate() override;
  HeadlessFileViewer& file_viewer() override { return file_viewer_; }
  void set_application_menu(std::optional<MenuBar> menu) override { app_menu_ = std::move(menu); }
  const std::optional<MenuBar>& application_menu() const { return app_menu_; }

  // Test side. Main thread only, unless said otherwise.
  // The callbacks that run() would install, for tests that never call run().
  void set_events(RuntimeEvents events) { events_ = std::move(events); }
  const RuntimeEvents& events() const { return events_; }
  // Runs queued tasks, and the tasks they queue, until the queue is empty;
  // never blocks. Answers how many ran.
  size_t run_until_idle();
  // Runs tasks as they come (waiting while the queue is empty) until done()
  // holds; answers false once nothing was queued for `patience` in a row.
  // done() is looked at between tasks and while waiting.
  bool run_until(const std::function<bool()>& done,
                 std::chrono::milliseconds patience = std::chrono::seconds(10));
  size_t pending() const;  // any thread
  // Moves the clock on by `by`, running each timer that falls due on the
  // way at its time, in order, and the queue after each.
  void advance(std::chrono::milliseconds by);
  size_t timers() const { return timers_.size(); }  // started, not yet run or cancelled
  // The system's network monitor reports the network gone or back.
  void set_network_available(bool available);
  bool network_available() const { return network_available_; }

  std::shared_ptr<HeadlessWindow> window(const std::string& label) const;
  std::vector<std::shared_ptr<HeadlessWindow>> windows() const { return windows_; }
  int activations() const { return activations_; }
  std::optional<int> exit_status() const { return exit_status_; }
  const RuntimeOptions& options() const { return options_; }
  // A new monitor setup (a scale change is reported to every window).
  void set_monitor(Monitor m);
  // The system's appearance, which windows without a theme of their own follow.
  void set_system_theme(Theme theme);
  void set_cursor_position(CursorPosition c) { cursor_ = c; }
  // A window system that tells no screen positions (as Wayland): window and
  // pointer positions answer this error; nullopt tells them again.
  void set_positions_unknown(std::optional<std::string> error) {
    positions_unknown_ = std::move(error);
  }
  // A failure the next create_window answers, once.
  void fail_next_window(std::string error) { next_window_error_ = std::move(error); }

 private:
  friend class HeadlessWindow;
  void window_destroyed(HeadlessWindow& window);
  void settle_all();
  bool run_one(std::unique_lock<std::mutex>& lock);
  void push(std::deque<std::function<void()>>& to, std::function<void()> fn);

  RuntimeOptions options_;
  std::thread::id main_thread_;
  RuntimeEvents events_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  std::deque<std::function<void()>> later_;  // post_after_messages
  std::vector<std::shared_ptr<HeadlessWindow>> windows_;
  Monitor monitor_;
  CursorPosition cursor_;
  std::optional<std::string> positions_unknown_;
  Theme system_theme_ = Theme::Light;
  std::optional<int> exit_status_;
  std::optional<std::string> next_window_error_;
  bool exit_fired_ = false;
  bool ready_ = false;
  int activations_ = 0;
  struct Timer {
    std::chrono::steady_clock::time_point due;
    std::function<void()> fn;
  };
  std::map<TimerId, Timer> timers_;
  TimerId next_timer_ = 1;
  std::chrono::steady_clock::time_point now_{std::chrono::hours(1)};
  bool network_available_ = true;
  HeadlessFileViewer file_viewer_;
  std::optional<MenuBar> app_menu_;
};

std::unique_ptr<HeadlessRuntime> create_headless_runtime(RuntimeOptions options = {});

}  // namespace tavorin::platform::headless

namespace tavorin::platform {
using headless::create_headless_runtime;
using headless::HeadlessRuntime;
using headless::HeadlessWebView;
using headless::HeadlessWindow;
using headless::PendingSchemeResponse;
}  // namespace tavorin::platform
