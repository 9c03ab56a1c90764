#pragma once
// The platform layer: the event loop, windows, web views, the file viewer and
// the process launcher, as the layers above see them. Backends (gtk/,
// headless/) implement these interfaces; nothing above src/platform/ includes
// a toolkit header.
//
// Thread rule: every method of Runtime, Window and WebView is called on the
// main thread, except Runtime::post, Runtime::post_after_messages,
// Runtime::call, Runtime::is_main_thread and Runtime::file_viewer.

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "support/result.h"

namespace tavorin::platform {

struct LogicalSize {
  double width = 0;
  double height = 0;
};
struct LogicalPosition {
  double x = 0;
  double y = 0;
};
struct PhysicalPosition {
  int32_t x = 0;
  int32_t y = 0;
};
struct PhysicalSize {
  uint32_t width = 0;
  uint32_t height = 0;
};
struct CursorPosition {
  double x = 0;
  double y = 0;
};
struct Monitor {
  std::optional<std::string> name;
  PhysicalSize size;
  PhysicalPosition position;
  PhysicalPosition work_area_position;
  PhysicalSize work_area_size;
  double scale_factor = 1;
};
enum class Theme { Light, Dark };

// A size or position argument as the page gives it: physical pixels or
// logical units.
struct SizeValue {
  bool logical = true;
  double width = 0;
  double height = 0;
};
struct PositionValue {
  bool logical = true;
  double x = 0;
  double y = 0;
};

enum class ResizeDirection { East, North, NorthEast, NorthWest, South, SouthEast, SouthWest, West };
enum class UserAttention { Critical, Informational };

using Header = std::pair<std::string, std::string>;  // value as raw bytes

// The largest request body a scheme handler is given, and the longest text
// (in UTF-8 bytes) of a script message. A page's fetch may carry any amount;
// the web view layer stops reading one beyond this bound and hands the
// request on with body_too_large set and no body. Messages: see ScriptMessage.
inline constexpr size_t kMaxRequestBody = size_t{64} << 20;  // 64 MiB

// The answer of every window operation once its window is gone, and of a
// command that names a window there is none of.
inline constexpr std::string_view kWindowNotFound = "window not found";
inline Unexpected<std::string> window_not_found() { return fail(std::string(kWindowNotFound)); }

struct SchemeRequest {
  std::string method;
  std::string url;
  std::vector<Header> headers;
  std::vector<uint8_t> body;
  bool body_too_large = false;  // the body was longer than kMaxRequestBody
};

// One text posted to the script-message handler, split as the shell world's
// relay posts it. A body longer than kMaxRequestBody is not copied out of the
// engine: the message comes with body_too_large set and no body.
struct ScriptMessage {
  std::string body;
  std::string frame_url;
  bool body_too_large = false;
};

struct SchemeResponse {
  uint16_t status = 200;
  std::vector<Header> headers;
  std::vector<uint8_t> body;
};

// Completes one custom-scheme request. finish() must run on the main thread
// and at most once. A reply destroyed unanswered ends the page's request as
// a failed load without any answer, and keeps nothing of it.
class SchemeReply {
 public:
  virtual ~SchemeReply() = default;
  virtual void finish(SchemeResponse response) = 0;
};

using SchemeHandler = std::function<void(SchemeRequest, std::unique_ptr<SchemeReply>)>;

enum class NewWindowDecision { Allow, Create, Deny };

// A main-frame load that failed before the server gave a document: what the
// engine said, sorted into the kinds a user is told about. HTTP error
// statuses are documents and never come here.
struct LoadFailure {
  enum class Kind {
    NoSuchHost,   // the name does not resolve
    Unreachable,  // refused, no route, the connection dropped
    TimedOut,
    Tls,        // the server's certificate was not accepted
    Handshake,  // the secure connection could not be set up, its certificate aside
    Other,
  };
  // What is wrong with a certificate that was not accepted.
  enum class TlsProblem {
    UnknownIssuer,
    WrongHost,
    NotYetValid,
    Expired,
    Revoked,
    Insecure,
    Other
  };
  Kind kind = Kind::Other;
  std::string url;                       // the URL that failed, as the engine serialised it
  std::string method = "GET";            // the HTTP method of the failed request
  std::vector<TlsProblem> tls_problems;  // Tls only
  // What the system's network monitor said at the failure: whether this
  // computer has a network at all (a VPN or an intranet host may answer
  // while it says no).
  bool network_available = true;
};

// Where a window's native bars stand. They lie over the web view's top edge,
// one bar a place, in this order from the top, so that a page that cannot
// repaint is not resized under them.
enum class NoticePlace { Page, Download, Permission, Storage };
inline constexpr size_t kNoticePlaces = 4;

// A native bar over a window's web view: a message and its buttons.
struct WindowNotice {
  // Warning: something is wrong and may need the user; Info: word of what
  // happened, nothing to fix.
  enum class Kind { Warning, Info };
  Kind kind = Kind::Warning;
  std::string message;  // plain text, never markup
  std::vector<std::string> buttons;
  // The button the user pressed, by index; runs on the main thread.
  std::function<void(size_t button)> on_button;
  // A close button besides the buttons: its press takes the bar away, then
  // on_closed runs on the main thread.
  bool closable = false;
  std::function<void()> on_closed;
  // A press reaches on_button or on_closed only while its bar is the one
  // shown at its place: once the bar is replaced or taken away, a press made
  // on it that is still on its way does nothing.
};

// A download the engine started. Every one is refused before any byte of it
// is written anywhere, a temporary file included; this says which.
struct RefusedDownload {
  std::string url;             // as the engine serialised it: http(s), blob:, data: ...
  std::string method = "GET";  // of the request that became the download
  // The file name the server (Content-Disposition, else the URL's path) or
  // the page (<a download>) gave, as the engine read it; may be empty.
  std::string suggested_name;
};

// What a page may ask to use of the user's, each kind answered on its own.
enum class PermissionKind {
  Location,
  Camera,
  Microphone,
  ScreenCapture,
  ClipboardRead,
  Notifications
};

// The engine asks whether the page may use something: one kind, or several
// asked together (a camera with its microphone).
struct PermissionRequest {
  std::vector<PermissionKind> kinds;
  // The engine names no frame for these requests. `origin` is the main
  // frame document's, as a serialised origin ("https://host:port"); for
  // location, camera, microphone and screen the engine lets frames of other
  // origins ask only where that document let them in (an allow attribute),
  // and the request counts as the document's, as browsers count it.
  std::string origin;
  // For the other kinds any frame may ask: the origins of the sub-frames
  // the document has loaded ("null" for opaque ones), any of which may be
  // the asker. Empty for the kinds above.
  std::vector<std::string> frame_origins;
};

// What the page asked for with its new-window request.
struct WindowFeatures {
  std::optional<int> x, y, width, height;
};

struct WebViewSpec {
  std::string label;
  std::string url;                        // loaded as external content
  std::vector<std::string> user_scripts;  // document start, main frame only, in order
  // A script world of the shell's own: page scripts cannot reach its globals
  // and frames get none of its scripts. Its scripts run at document start in
  // the main frame only, and the message handler is registered in it alone.
  std::string script_world = "shell";
  std::vector<std::string> world_scripts;
  std::vector<std::pair<std::string, SchemeHandler>> schemes;  // registered as secure + CORS
  std::string message_handler = "ipc";
  // A message posted to the handler. The world's scripts post one string:
  // the URL of their frame as they read it, where the page cannot change it,
  // a line feed, and the body. Nothing else gets here.
  std::function<void(ScriptMessage message)> on_message;
  // The URL is the parsed, serialised request URL; a request whose URL does
  // not parse never gets here and is denied.
  std::function<NewWindowDecision(const std::string& url, const WindowFeatures&)> on_new_window;
  // A navigation about to start, of the page or of one of its frames (the
  // engine does not say which); false refuses it and leaves the frame as it
  // is. Null allows every one. A URL the engine cannot show (an unknown
  // scheme) leaves the page as it is, without the engine's error text.
  std::function<bool(const std::string& url)> on_navigation;
  // A download the engine started, in this web view or one of its frames,
  // was refused (after which nothing of it is left).
  std::function<void(const RefusedDownload& download)> on_download_refused;
  // A new document was committed in the main frame: a load, a reload or a
  // navigation. The document's own scripts have not run yet.
  std::function<void(const std::string& url)> on_page_load;
  // A main-frame load failed before its document committed (one whose rest
  // fails to come after that keeps what came). True: the handler showed a
  // page of its own (show_own_page) in place of the engine's error text.
  // Null: the engine's.
  std::function<bool(const LoadFailure& failure)> on_load_failed;
  // A main-frame load ended with no new document and no failure handed to
  // on_load_failed: cancelled, refused by a navigation policy, turned into a
  // download, or replaced by another load. `url` may be empty.
  std::function<void(const std::string& url)> on_load_dropped;
  // The web content process ended; by_request: terminate_web_process asked
  // for it. Null: the web view reloads its page unless it was asked to end.
  std::function<void(bool by_request)> on_process_ended;
  // Whether the page answers: the engine's view, and the backend's own
  // check of a page the user clicks or types in (page_probe.h).
  std::function<void(bool responsive)> on_responsive_changed;
  // A permission request: answer(true) allows it, answer(false) denies it.
  // The answer may come later, on the main thread; only the first one
  // counts, and a request never answered is denied when the answer goes.
  // Null denies every request.
  std::function<void(const PermissionRequest& request, std::function<void(bool allow)> answer)>
      on_permission;
  bool devtools = false;
  bool zoom_hotkeys = false;
  bool focused = true;
};

struct WindowSpec {
  std::string label;
  std::string title;
  LogicalSize inner_size{800, 600};
  std::optional<LogicalSize> min_inner_size;
  std::optional<LogicalSize> max_inner_size;
  bool resizable = true;
  bool visible = true;
  bool focused = true;
  bool center = true;
  WebViewSpec webview;
};

// Menus as the backend shows them: a plain description, rebuilt whenever the
// application's menu objects change. Titles mark a mnemonic with "&" ("&&"
// is a literal "&").
struct MenuShortcut {
  std::string code;  // a key code name: "KeyC", "F11", "Numpad5"
  bool control = false, alt = false, shift = false, super = false;
};
// What an item does when chosen. None: the item's id goes to on_menu_event.
// Unavailable: the item has no meaning here and is shown insensitive.
enum class MenuAction {
  None,
  Copy,
  Cut,
  Paste,
  SelectAll,
  Undo,
  Redo,
  Minimize,
  Zoom,  // toggles maximised
  Fullscreen,
  Hide,
  CloseWindow,
  Quit,
  About,
  Unavailable,
};
struct AboutDialog {
  std::optional<std::string> name, version, short_version, comments, copyright, license, website,
      website_label, credits;
  std::vector<std::string> authors;
  uint32_t icon_width = 0, icon_height = 0;
  std::vector<uint8_t> icon_rgba;  // empty: no icon
};
struct MenuImage {
  std::string icon_name;  // an icon-theme name, or empty for the pixels
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> rgba;
};
struct MenuEntry {
  enum class Type { Item, Check, Separator, Submenu };
  Type type = Type::Item;
  std::string id;
  std::string text;
  bool enabled = true;
  bool checked = false;
  std::optional<MenuShortcut> shortcut;
  std::optional<MenuImage> image;
  MenuAction action = MenuAction::None;
  std::optional<AboutDialog> about;
  std::vector<MenuEntry> children;  // Submenu
  // Submenu: the application's windows follow its items, by title, each
  // brought to the front when chosen (the system's windows menu).
  bool lists_windows = false;
  // A check item the user toggled: its new state, before on_menu_event.
  std::function<void(bool checked)> on_toggled;
};
using MenuBar = std::vector<MenuEntry>;  // the submenus (and items) of a menu bar

// An RGBA image of that size: 4 bytes a pixel, at most 4096 x 4096.
inline Result<void> check_icon_rgba(uint32_t width, uint32_t height, size_t bytes) {
  if (width == 0 || height == 0 || width > 4096 || height > 4096 ||
      bytes != size_t(width) * height * 4)
    return fail("invalid icon: expected " + std::to_string(size_t(width) * height * 4) +
                " bytes of RGBA");
  return {};
}

class WebView {
 public:
  virtual ~WebView() = default;
  virtual const std::string& label() const = 0;
  virtual std::string url() const = 0;  // the current page URL
  virtual void evaluate_script(const std::string& script) = 0;
  virtual PhysicalPosition position() const = 0;  // inside its window
  virtual PhysicalSize size() const = 0;
  virtual Result<void> print() = 0;  // the print dialog, attached to the window
  virtual void reload() = 0;
  virtual void load(const std::string& url) = 0;  // a GET of that URL, as a navigation
  // A document of the shell's own in place of the page, with `url` kept as
  // the web view's URL (so a reload loads that URL again). It runs in no
  // origin of the page's. showing_own_page() tells by the committed document
  // itself (see own_page.h), whatever order the engine reports loads in: true
  // from its commit until another document commits or its process ends.
  virtual void show_own_page(const std::string& html, const std::string& url) = 0;
  virtual bool showing_own_page() const = 0;
  // Ends the web content process; on_process_ended follows with by_request.
  virtual void terminate_web_process() = 0;

  // What a permission table could grant beyond the queries; a backend that
  // cannot carry one out answers an error, never a silent success.
  virtual Result<void> set_zoom(double level) = 0;
  virtual Result<void> set_focus() = 0;
  virtual Result<void> set_visible(bool visible) = 0;
  virtual Result<void> set_background_color(std::optional<uint32_t> rgba) = 0;
  virtual Result<void> clear_browsing_data() = 0;
};

class Window {
 public:
  virtual ~Window() = default;
  virtual const std::string& label() const = 0;
  virtual WebView& webview() = 0;

  // Queries.
  virtual std::string title() const = 0;
  virtual Theme theme() const = 0;
  virtual double scale_factor() const = 0;
  // Positions on the screen; a window system that tells a window none
  // (Wayland) answers an error saying so.
  virtual Result<PhysicalPosition> inner_position() const = 0;
  virtual Result<PhysicalPosition> outer_position() const = 0;
  virtual PhysicalSize inner_size() const = 0;
  virtual PhysicalSize outer_size() const = 0;
  virtual bool is_fullscreen() const = 0;
  virtual bool is_minimized() const = 0;
  virtual bool is_maximized() const = 0;
  virtual bool is_focused() const = 0;
  virtual bool is_decorated() const = 0;
  virtual bool is_resizable() const = 0;
  virtual bool is_maximizable() const = 0;
  virtual bool is_minimizable() const = 0;
  virtual bool is_closable() const = 0;
  virtual bool is_visible() const = 0;
  virtual bool is_enabled() const = 0;
  virtual bool is_always_on_top() const = 0;
  virtual std::optional<Monitor> current_monitor() const = 0;

  // Actions and setters.
  virtual Result<void> set_title(const std::string& title) = 0;
  virtual Result<void> maximize() = 0;
  virtual Result<void> unmaximize() = 0;
  virtual Result<void> minimize() = 0;
  virtual Result<void> unminimize() = 0;
  virtual Result<void> show() = 0;
  virtual Result<void> hide() = 0;
  virtual Result<void> close() = 0;    // a close request, as the close button makes
  virtual Result<void> destroy() = 0;  // destroys without asking
  virtual Result<void> center() = 0;
  virtual Result<void> set_focus() = 0;
  virtual Result<void> set_resizable(bool) = 0;
  virtual Result<void> set_maximizable(bool) = 0;
  virtual Result<void> set_minimizable(bool) = 0;
  virtual Result<void> set_closable(bool) = 0;
  virtual Result<void> set_decorations(bool) = 0;
  virtual Result<void> set_shadow(bool) = 0;
  virtual Result<void> set_always_on_top(bool) = 0;
  virtual Result<void> set_always_on_bottom(bool) = 0;
  virtual Result<void> set_fullscreen(bool) = 0;
  virtual Result<void> set_skip_taskbar(bool) = 0;
  virtual Result<void> set_enabled(bool) = 0;
  virtual Result<void> set_focusable(bool) = 0;
  virtual Result<void> set_visible_on_all_workspaces(bool) = 0;
  virtual Result<void> set_size(SizeValue) = 0;
  virtual Result<void> set_min_size(std::optional<SizeValue>) = 0;
  virtual Result<void> set_max_size(std::optional<SizeValue>) = 0;
  virtual Result<void> set_position(PositionValue) = 0;
  virtual Result<void> request_user_attention(std::optional<UserAttention>) = 0;
  virtual Result<void> start_dragging() = 0;
  virtual Result<void> start_resize_dragging(ResizeDirection) = 0;
  virtual Result<void> set_cursor_visible(bool) = 0;
  virtual Result<void> set_cursor_grab(bool) = 0;
  virtual Result<void> set_cursor_position(PositionValue) = 0;
  virtual Result<void> set_cursor_icon(const std::string& name) = 0;
  virtual Result<void> set_ignore_cursor_events(bool) = 0;
  virtual Result<void> set_icon(uint32_t width, uint32_t height,
                                const std::vector<uint8_t>& rgba) = 0;
  virtual Result<void> set_theme(std::optional<Theme>) = 0;
  virtual Result<void> set_background_color(std::optional<uint32_t> rgba) = 0;

  // The window's own menu bar in place of the application menu; nullopt
  // goes back to the application menu.
  virtual Result<void> set_window_menu(std::optional<MenuBar> menu) = 0;
  // A context menu over the web view: at `at` (inside the window, moved to
  // fit on the screen) or at the pointer.
  virtual Result<void> popup_menu(MenuBar items, std::optional<PositionValue> at) = 0;
  // The bar at that place over the web view, in place of the one there;
  // nullopt takes it away.
  virtual void set_notice(NoticePlace place, std::optional<WindowNotice> notice) = 0;
  // A native message in the web view's place, for when the web view cannot
  // show anything: the web view is hidden, with its bars, and the message
  // and its buttons stand centred where it was. nullopt shows the web view
  // again.
  virtual void set_stand_in(std::optional<WindowNotice> message) = 0;
};

// Files dragged over a window's web view. The native side takes such drags:
// the page's own drop handling never receives the files.
struct DragEvent {
  enum class Kind { Enter, Over, Drop, Leave };
  Kind kind = Kind::Enter;
  std::vector<std::string> paths;  // Enter and Drop: the dragged files' paths
  CursorPosition position;         // not for Leave: physical pixels inside the web view
};

// What the event loop reports to the application. All run on the main thread.
struct RuntimeEvents {
  std::function<void()> on_ready;  // launching has finished
  // Return true to keep the window (the page decides); false destroys it.
  std::function<bool(const std::string& window_label)> on_close_requested;
  std::function<void(const std::string& window_label)> on_window_destroyed;
  std::function<void()> on_exit;  // the loop is ending
  // An item without a system action was chosen; posted to the event loop.
  std::function<void(const std::string& menu_id)> on_menu_event;
  // A link in an About dialog was chosen. The dialog opens nothing itself:
  // what it shows (its website, its authors' addresses) came from the page.
  std::function<void(const std::string& uri)> on_about_link;

  // Window notifications, by window label; sizes and positions in physical
  // pixels (the inner size, the outer position).
  std::function<void(const std::string& window_label, PhysicalSize)> on_resized;
  std::function<void(const std::string& window_label, PhysicalPosition)> on_moved;
  std::function<void(const std::string& window_label, bool focused)> on_focus_changed;
  std::function<void(const std::string& window_label, double scale_factor, PhysicalSize)>
      on_scale_changed;
  std::function<void(const std::string& window_label, Theme)> on_theme_changed;
  std::function<void(const std::string& window_label, const DragEvent&)> on_drag;
  // The system's network monitor changed its mind about the network.
  std::function<void(bool available)> on_network_changed;
  // Website data cannot be kept beyond this run, as a folder for it could
  // not be made; `why` names the folder and the system's reason. Posted to
  // the event loop once, as the first web view is made.
  std::function<void(const std::string& why)> on_storage_unavailable;
};

// The user's file manager. Unlike the rest of this layer it may be used from
// any thread: a worker asks it and waits for the answer.
class FileViewer {
 public:
  virtual ~FileViewer() = default;
  // Asks the file manager, in one request, to come forward with these file
  // URLs selected. Answers false, having shown nothing, when no file manager
  // is there to be asked; an error with the system's text when it failed.
  virtual Result<bool> show_items(const std::vector<std::string>& file_urls) = 0;
};

struct RuntimeOptions {
  std::string application_id;    // reverse-domain identifier
  std::string application_name;  // the name shown to the user
  // Website data, kept between runs: cookies, storage, service workers and
  // the like in data_dir, caches and HSTS in cache_dir. Either one empty:
  // nothing is kept beyond the run.
  std::string data_dir;
  std::string cache_dir;
  std::string trusted_cert_pem;  // trusted for trusted_host only; empty: none
  std::string trusted_host;
  // Serialised origins whose pages may show notifications from the start,
  // without asking; every other origin is refused them. A notification goes
  // to the desktop under application_name, with the icon named
  // application_id; a click on it brings the window forward.
  std::vector<std::string> notification_origins;
};

class Runtime {
 public:
  virtual ~Runtime() = default;

  // Any thread: runs fn on the main thread's event loop.
  virtual void post(std::function<void()> fn) = 0;
  // Any thread: as post, but only once the loop has handled the input and
  // the engine's messages already waiting, for work that gains from taking
  // what they bring in one go. Never before redrawing; may wait while
  // messages keep coming.
  virtual void post_after_messages(std::function<void()> fn) { post(std::move(fn)); }
  virtual bool is_main_thread() const = 0;

  // Main thread: runs fn once on the loop after `delay`, unless cancelled.
  // Ids are never 0 and never reused.
  using TimerId = uint64_t;
  virtual TimerId start_timer(std::chrono::milliseconds delay, std::function<void()> fn) = 0;
  virtual void cancel_timer(TimerId id) = 0;
  // The loop's clock, which the timers follow.
  virtual std::chrono::steady_clock::time_point now() const = 0;

  // Any thread: runs fn on the main thread and waits for its value. On the
  // main thread it runs fn directly, so it never deadlocks on itself.
  template <class F>
  auto call(F&& fn) -> std::invoke_result_t<F> {
    using R = std::invoke_result_t<F>;
    if (is_main_thread()) return fn();
    auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(fn));
    auto result = task->get_future();
    post([task] { (*task)(); });
    return result.get();
  }

  // Main thread: runs the event loop until exit(); answers the exit status.
  virtual int run(RuntimeEvents events) = 0;
  // Main thread: ends the loop with that status (after on_exit).
  virtual void exit(int status) = 0;

  virtual Result<std::shared_ptr<Window>> create_window(WindowSpec spec) = 0;

  virtual std::vector<Monitor> monitors() const = 0;
  virtual std::optional<Monitor> primary_monitor() const = 0;
  virtual std::optional<Monitor> monitor_from_point(double x, double y) const = 0;
  virtual Result<CursorPosition> cursor_position() const = 0;

  // The application menu: the menu bar of every window without a menu of
  // its own, now and for windows created later. nullopt: no menu bar.
  virtual void set_application_menu(std::optional<MenuBar> menu) = 0;

  // Brings the application's windows to the front (a second launch, the
  // ready event).
  virtual void activate() = 0;

  // Any thread.
  virtual FileViewer& file_viewer() = 0;
};

}  // namespace tavorin::platform
