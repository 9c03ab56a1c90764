#pragma once
// The platform layer: the event loop, windows, web views and the process
// launcher, as the layers above see them. Backends (gtk/, headless/) implement
// these interfaces; nothing above src/platform/ includes a toolkit header.
//
// Thread rule: every method of Runtime, Window and WebView is called on the
// main thread, except Runtime::post, Runtime::call and Runtime::is_main_thread.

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

// The largest request body a scheme handler is given. A page's fetch may
// carry any amount; the web view layer stops reading one beyond this bound
// and hands the request on with body_too_large set and no body.
inline constexpr size_t kMaxSchemeBody = size_t{64} << 20;  // 64 MiB

struct SchemeRequest {
  std::string method;
  std::string url;
  std::vector<Header> headers;
  std::vector<uint8_t> body;
  bool body_too_large = false;  // the body was longer than kMaxSchemeBody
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

// What the page asked for with its new-window request.
struct WindowFeatures {
  std::optional<int> x, y, width, height;
};

struct WebViewSpec {
  std::string label;
  std::string url;                        // loaded as external content
  std::vector<std::string> user_scripts;  // document start, main frame only, in order
  std::vector<std::pair<std::string, SchemeHandler>> schemes;  // registered as secure + CORS
  std::string message_handler = "ipc";
  // A message posted to the handler; only string bodies get here. frame_url
  // is the URL of the frame that posted it.
  std::function<void(std::string body, std::string frame_url)> on_message;
  // The URL is the parsed, serialised request URL; a request whose URL does
  // not parse never gets here and is denied.
  std::function<NewWindowDecision(const std::string& url, const WindowFeatures&)> on_new_window;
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
  virtual PhysicalPosition inner_position() const = 0;
  virtual PhysicalPosition outer_position() const = 0;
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
  std::function<void(const std::string& menu_id)> on_menu_event;

  // Window notifications, by window label; sizes and positions in physical
  // pixels (the inner size, the outer position).
  std::function<void(const std::string& window_label, PhysicalSize)> on_resized;
  std::function<void(const std::string& window_label, PhysicalPosition)> on_moved;
  std::function<void(const std::string& window_label, bool focused)> on_focus_changed;
  std::function<void(const std::string& window_label, double scale_factor, PhysicalSize)>
      on_scale_changed;
  std::function<void(const std::string& window_label, Theme)> on_theme_changed;
  std::function<void(const std::string& window_label, const DragEvent&)> on_drag;
};

struct RuntimeOptions {
  std::string application_id;  // reverse-domain identifier
  std::string data_dir;        // website data, kept between runs
  std::string cache_dir;
  std::string trusted_cert_pem;  // trusted for trusted_host only; empty: none
  std::string trusted_host;
};

class Runtime {
 public:
  virtual ~Runtime() = default;

  // Any thread: runs fn on the main thread's event loop.
  virtual void post(std::function<void()> fn) = 0;
  virtual bool is_main_thread() const = 0;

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
  virtual CursorPosition cursor_position() const = 0;

  // Brings the application's windows to the front (a second launch, the
  // ready event).
  virtual void activate() = 0;
};

}  // namespace tavorin::platform
