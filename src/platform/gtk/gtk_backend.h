#pragma once
// Internal to the GTK backend: the classes behind gtk_runtime.h.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <array>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/gtk/gtk_appearance.h"
#include "platform/notices.h"
#include "platform/platform.h"

namespace tavorin::platform::gtkbackend {

class GtkRuntime;
class GtkWin;

// Wayland tells a client nothing of where its windows or the pointer are on
// the screen, and lets it neither place a window nor move the pointer: the
// commands that need one of these answer so there.
bool on_wayland();
inline constexpr const char* kWaylandNoPosition =
    "Wayland does not tell a window where it is on the screen";
inline constexpr const char* kWaylandNoPlacement =
    "Wayland does not let a window place itself on the screen";
inline constexpr const char* kWaylandNoPointerPosition =
    "Wayland does not tell where the pointer is on the screen";
inline constexpr const char* kWaylandNoPointerWarp =
    "Wayland does not let a window move the pointer";

class GtkWeb final : public WebView {
 public:
  GtkWeb(GtkRuntime& runtime, GtkWin& window, WebViewSpec spec);
  void load();
  ~GtkWeb() override;

  const std::string& label() const override { return spec_.label; }
  std::string url() const override;
  void evaluate_script(const std::string& script) override;
  PhysicalPosition position() const override;
  PhysicalSize size() const override;
  Result<void> print() override;
  void reload() override;
  void load(const std::string& url) override;
  void show_own_page(const std::string& html, const std::string& url) override;
  bool showing_own_page() const override { return own_shown_; }
  void terminate_web_process() override;
  Result<void> set_zoom(double level) override;
  Result<void> set_focus() override;
  Result<void> set_visible(bool visible) override;
  Result<void> set_background_color(std::optional<uint32_t> rgba) override;
  Result<void> clear_browsing_data() override;

  WebKitWebView* view() const { return view_; }
  GtkRuntime& runtime() const { return runtime_; }
  const WebViewSpec& spec() const { return spec_; }
  const SchemeHandler* scheme_handler(const std::string& scheme) const;
  void forget_widget();  // the widget is being destroyed

  // Signal handlers.
  static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType,
                                   gpointer);
  static void on_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent, gpointer);
  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer);
  static gboolean on_load_failed_tls(WebKitWebView*, gchar*, GTlsCertificate*, GTlsCertificateFlags,
                                     gpointer);
  static void on_responsive(GObject*, GParamSpec*, gpointer);
  static gboolean on_key_press(GtkWidget*, GdkEventKey*, gpointer);

 private:
  // Answers whether the page may have its new window; the URL is checked
  // and passed on as the page gave it.
  NewWindowDecision decide_new_window(const char* uri);
  // Hands a failure to the handler; true when it showed a page of its own.
  bool report_failure(LoadFailure failure);
  std::string method_of(const std::string& uri) const;

  GtkRuntime& runtime_;
  GtkWin& window_;
  WebViewSpec spec_;
  WebKitWebView* view_ = nullptr;  // a reference of our own
  bool gone_ = false;              // the widget was destroyed
  WebKitUserContentManager* content_ = nullptr;
  std::string allowed_uri_;
  double zoom_ = 1;  // decided Allow by decide-policy, for the create that follows
  // The shell's own page: asked for, its load started, its document shown.
  bool own_requested_ = false, own_starting_ = false, own_shown_ = false;
  bool tls_declined_ = false;  // the handler left a TLS failure to the engine
  // The latest navigations' URLs and HTTP methods, newest last: the method
  // of a load that fails, which the failure signal does not carry.
  std::deque<std::pair<std::string, std::string>> methods_;
};

class GtkWin final : public Window, public std::enable_shared_from_this<GtkWin> {
 public:
  GtkWin(GtkRuntime& runtime, const WindowSpec& spec);
  ~GtkWin() override;
  void build(WindowSpec spec);

  const std::string& label() const override { return label_; }
  WebView& webview() override { return *web_; }

  std::string title() const override;
  Theme theme() const override;
  double scale_factor() const override;
  Result<PhysicalPosition> inner_position() const override;
  Result<PhysicalPosition> outer_position() const override;
  PhysicalSize inner_size() const override;
  PhysicalSize outer_size() const override;
  bool is_fullscreen() const override;
  bool is_minimized() const override;
  bool is_maximized() const override;
  bool is_focused() const override;
  bool is_decorated() const override;
  bool is_resizable() const override;
  bool is_maximizable() const override;
  bool is_minimizable() const override;
  bool is_closable() const override;
  bool is_visible() const override;
  bool is_enabled() const override;
  bool is_always_on_top() const override;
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
  void set_notice(NoticePlace place, std::optional<WindowNotice> notice) override;

  // Shows the window's own menu, else the application menu.
  void refresh_menu();
  // Tells the application of a change of the window's effective theme.
  void report_theme();
  int bar_height() const;  // 0 without a menu bar
  // A predefined item's action, on this window and its web view.
  void perform(const MenuEntry& entry);
  // A Quit item of the menu bar and its key, which acts before the page.
  void add_quit_key(GtkWidget* item, guint key, GdkModifierType mods);

  GtkWindow* gtk_window() const { return window_; }
  bool alive() const { return window_ != nullptr; }
  // The close button's path: ask the application, destroy unless it keeps
  // the window.
  void request_close();

  // Every key goes to the focused web view first; only a key the page
  // leaves reaches the menu's mnemonics and accelerators. Quit's key comes
  // before the page.
  static gboolean on_key_press(GtkWidget*, GdkEventKey*, gpointer);
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer);
  static void on_destroy(GtkWidget*, gpointer);
  static gboolean on_state(GtkWidget*, GdkEventWindowState*, gpointer);
  static gboolean on_button_press(GtkWidget*, GdkEventButton*, gpointer);
  static gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer);
  static void on_allocate(GtkWidget*, GdkRectangle*, gpointer);
  static void on_active(GObject*, GParamSpec*, gpointer);
  static void on_scale(GObject*, GParamSpec*, gpointer);
  static void on_theme_setting(GObject*, GParamSpec*, gpointer);
  static gboolean on_drag_motion(GtkWidget*, GdkDragContext*, gint, gint, guint, gpointer);
  static void on_drag_leave(GtkWidget*, GdkDragContext*, guint, gpointer);
  static gboolean on_drag_drop(GtkWidget*, GdkDragContext*, gint, gint, guint, gpointer);
  static void on_drag_data(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData*, guint, guint,
                           gpointer);
  static gboolean on_drag_left(gpointer);

 private:
  double logical(double physical_value) const { return physical_value / scale_factor(); }
  void apply_geometry();
  void disconnect_all();
  void emit_drag(DragEvent::Kind kind, std::vector<std::string> paths = {});
  void end_drag();
  void show_menu(const MenuBar* bar);
  CursorPosition drag_point(gint x, gint y) const;

  GtkRuntime& runtime_;
  std::string label_;
  GtkWindow* window_ = nullptr;  // a reference of our own, dropped on destroy
  std::unique_ptr<GtkWeb> web_;
  GdkWindowState state_ = GdkWindowState(0);
  std::optional<LogicalSize> min_size_, max_size_;
  LogicalSize requested_size_;
  bool always_on_top_ = false;
  GtkCssProvider* background_ = nullptr;
  GdkSeat* grabbed_seat_ = nullptr;
  // The last pointer press on the window, which a move or resize drag starts from.
  guint press_button_ = 0;
  double press_x_ = 0, press_y_ = 0;
  guint32 press_time_ = GDK_CURRENT_TIME;
  struct DragStart {
    int button, x, y;
    guint32 time;
  };
  DragStart drag_start() const;
  WindowNotices notices_;
  GtkSettings* settings_ = nullptr;
  // A drag of files over the web view, which the web view itself never sees.
  bool drag_files_ = false;    // the current drag carries files
  bool drag_entered_ = false;  // the enter event went out (it needs the paths)
  bool dropping_ = false;
  guint leave_source_ = 0;
  CursorPosition drag_position_;
  GtkWidget* box_ = nullptr;  // the menu bar above the web view
  GtkWidget* bar_ = nullptr;
  GtkAccelGroup* accel_ = nullptr;
  struct QuitKey {
    GtkWidget* item;  // owned by the bar
    guint key;
    GdkModifierType mods;
  };
  std::vector<QuitKey> quit_keys_;  // the shown bar's
  std::optional<MenuBar> own_menu_;
  // The bars over the web view's top edge, one a place, inside notices_box_.
  GtkWidget* notices_box_ = nullptr;
  std::array<GtkWidget*, kNoticePlaces> notice_{};
  std::array<std::function<void(size_t)>, kNoticePlaces> notice_choice_;
};

// The file manager that owns org.freedesktop.FileManager1 on the session bus.
class DBusFileViewer final : public FileViewer {
 public:
  Result<bool> show_items(const std::vector<std::string>& file_urls) override;
};

class GtkRuntime final : public Runtime {
 public:
  GtkRuntime(RuntimeOptions options, int argc, char** argv);
  ~GtkRuntime() override;

  void post(std::function<void()> fn) override;
  void post_after_messages(std::function<void()> fn) override;
  bool is_main_thread() const override { return std::this_thread::get_id() == main_thread_; }
  TimerId start_timer(std::chrono::milliseconds delay, std::function<void()> fn) override;
  void cancel_timer(TimerId id) override;
  std::chrono::steady_clock::time_point now() const override;
  int run(RuntimeEvents events) override;
  void exit(int status) override;
  Result<std::shared_ptr<Window>> create_window(WindowSpec spec) override;
  std::vector<Monitor> monitors() const override;
  std::optional<Monitor> primary_monitor() const override;
  std::optional<Monitor> monitor_from_point(double x, double y) const override;
  Result<CursorPosition> cursor_position() const override;
  void activate() override;
  FileViewer& file_viewer() override { return file_viewer_; }
  void set_application_menu(std::optional<MenuBar> menu) override;
  const std::optional<MenuBar>& application_menu() const { return app_menu_; }
  GtkAppearance& appearance() { return appearance_; }
  const GtkAppearance& appearance() const { return appearance_; }

  const RuntimeEvents& events() const { return events_; }
  GtkApplication* app() const { return app_; }
  bool quitting() const { return quitting_; }
  WebKitWebContext* context();
  void window_destroyed(GtkWin& window);
  // The backend object of a web view widget, or null once it is gone.
  static GtkWeb* web_for(WebKitWebView* view);
  // Any thread: a block of kLargeBlock bytes or more was taken or given up
  // for a call. The heap is handed back to the system once no such block has
  // come or gone for kLargeBlockQuiet.
  void large_block_used();

 private:
  static void on_activate(GApplication*, gpointer);
  static void on_shutdown(GApplication*, gpointer);
  static gboolean on_signal(gpointer);
  static void on_quit_action(GSimpleAction*, GVariant*, gpointer);
  struct SchemeCall;  // defined with the scheme plumbing, in gtk_scheme.cpp
  struct SchemeCallDelete {
    void operator()(SchemeCall* call) const;
  };
  using SchemeCallPtr = std::unique_ptr<SchemeCall, SchemeCallDelete>;
  static void on_scheme(WebKitURISchemeRequest*, gpointer);
  static void on_body_read(GObject*, GAsyncResult*, gpointer);
  void pump_scheme_calls();
  void dispatch_scheme_call(SchemeCall& call);
  static void on_download(WebKitWebContext*, WebKitDownload*, gpointer);
  void fire_exit();
  WebKitWebsiteDataManager* make_website_data() const;
  void register_scheme(const std::string& scheme);
  GtkApplication* make_application(bool unique);

  RuntimeOptions options_;
  std::string program_;
  std::thread::id main_thread_;
  RuntimeEvents events_;
  GtkApplication* app_ = nullptr;
  WebKitWebContext* context_ = nullptr;
  std::vector<std::unique_ptr<std::string>> schemes_;  // user data of each registered scheme
  std::vector<std::shared_ptr<GtkWin>> windows_;
  std::vector<guint> signal_sources_;
  std::deque<SchemeCallPtr> scheme_calls_;  // in the order they came
  bool reading_ = false;  // the front call's body is being read on a worker thread
  int status_ = 0;
  bool ready_ = false;
  bool exit_fired_ = false;
  bool quitting_ = false;
  DBusFileViewer file_viewer_;
  std::optional<MenuBar> app_menu_;
  GtkAppearance appearance_;
  // The loop's timers by id, each with its GLib source; removed when they
  // fire, are cancelled, or the runtime goes.
  struct Timers {
    std::map<TimerId, guint> sources;
    TimerId next = 1;
    ~Timers();
  };
  Timers timers_;
  // The network monitor's last word, reported when it changes.
  bool network_available_ = true;
  gulong network_handler_ = 0;
  static void on_network_changed(GNetworkMonitor*, gboolean, gpointer);
  void watch_network();
  void unwatch_network();
  // The hand-back of the heap after a burst of large calls: armed by the
  // first large block, and gone once it has run.
  std::chrono::steady_clock::time_point last_large_block_;
  TimerId release_timer_ = 0;
  void release_heap_when_quiet(std::chrono::milliseconds delay);
};

// Blocks of this size or more are what large calls take; the time without
// one after which the heap is handed back.
inline constexpr size_t kLargeBlock = size_t(1) << 20;
inline constexpr std::chrono::milliseconds kLargeBlockQuiet{1000};

// Initialises GTK on the display the environment names; fatal (status 101,
// one line naming it) when it cannot be opened. On X11 a connection lost
// later is fatal the same way.
void open_display();

// Monitors as the page sees them: physical pixels.
Monitor describe_monitor(GdkMonitor* monitor);

}  // namespace tavorin::platform::gtkbackend
