#pragma once
// Internal to the GTK backend: the classes behind gtk_runtime.h.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <array>
#include <chrono>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/gtk/gtk_appearance.h"
#include "platform/main_request.h"
#include "platform/notice_bars.h"
#include "platform/notices.h"
#include "platform/own_page.h"
#include "platform/page_probe.h"
#include "platform/platform.h"

namespace tavorin::platform::gtkbackend {

class FindBar;
class GtkRuntime;
class GtkWin;

// Whether a key press is the key of an accelerator, as GTK matches them: the
// keyval in either case, the modifiers that accelerators use; on a layout
// without Latin letters, the key that stands in the letter's place.
bool is_key(GtkWidget* widget, const GdkEventKey* event, guint key, GdkModifierType mods);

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
  // The program is ending (GtkRuntime::end_engine): nothing more is told of
  // the page, and the process of a page that does not answer is ended, as
  // it could not close its page itself. Then, once the widget is destroyed,
  // the web view itself goes: every use of it ends with the widget.
  void end_page(bool answers);
  void release_view();
  // Whether the page answers, as the engine and the checks of its own find it.
  bool responsive() const { return !probe_ || probe_->responsive(); }

  // Signal handlers.
  static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer);
  static void on_history_key(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType,
                                   gpointer);
  static void on_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent, gpointer);
  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer);
  static gboolean on_load_failed_tls(WebKitWebView*, gchar*, GTlsCertificate*, GTlsCertificateFlags,
                                     gpointer);
  static void on_responsive(GObject*, GParamSpec*, gpointer);
  static void on_resource_load_started(WebKitWebView*, WebKitWebResource*, WebKitURIRequest*,
                                       gpointer);
  static gboolean on_key_press(GtkWidget*, GdkEventKey*, gpointer);
  static gboolean on_input(GtkWidget*, GdkEvent*, gpointer);
  // One of the engine's script dialogs (alert, confirm, prompt, leave
  // page) is up: the page waits for the user, and does not hang.
  bool dialog_up() const;
  static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                  WebKitHitTestResult*, gpointer);
  static gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest*, gpointer);
  static gboolean on_frame_response(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType,
                                    gpointer);
  static void on_frame_document(WebKitWebView*, WebKitLoadEvent, gpointer);
  static gboolean on_show_notification(WebKitWebView*, WebKitNotification*, gpointer);

 private:
  // Checks the page as the user clicks and types in it (gtk_page_probe.cpp).
  void watch_responsiveness();
  // Answers whether the page may have its new window; the URL is checked
  // and passed on as the page gave it.
  NewWindowDecision decide_new_window(const char* uri);
  // Whether the engine has a handler for the URL's scheme, its own or one
  // registered for this web view.
  bool engine_loads(const char* uri) const;
  // Hands a failure to the handler; true when it showed a page of its own.
  bool report_failure(LoadFailure failure);
  // The main-frame load ended with neither a document nor a failure handed on.
  void report_dropped(const char* uri);
  // The permission requests and what they need to be judged by.
  void connect_permissions();
  static constexpr size_t kMaxFrameOrigins = 32;
  std::string document_origin_ = "null";    // the committed main document's
  std::vector<std::string> frame_origins_;  // the main document's sub-frames'

  GtkRuntime& runtime_;
  GtkWin& window_;
  WebViewSpec spec_;
  WebKitWebView* view_ = nullptr;  // a reference of our own
  bool gone_ = false;              // the widget was destroyed
  WebKitUserContentManager* content_ = nullptr;
  std::string allowed_uri_;
  double zoom_ = 1;  // decided Allow by decide-policy, for the create that follows
  OwnPageMark own_mark_;
  bool own_shown_ = false;     // the committed main document is the shell's page
  bool tls_declined_ = false;  // the handler left a TLS failure to the engine
  // The main frame's load in progress: its document committed, its end
  // reported (a failure or a drop).
  bool load_committed_ = false, load_reported_ = false;
  MainRequest main_request_;  // the main resource's, as last sent
  std::unique_ptr<PageProbe> probe_;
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
  void set_stand_in(std::optional<WindowNotice> message) override;

  // Shows the window's own menu, else the application menu.
  void refresh_menu();
  // Tells the application of a change of the window's effective theme.
  void report_theme();
  int bar_height() const;  // 0 without a menu bar
  // A predefined item's action, on this window and its web view.
  void perform(const MenuEntry& entry);
  // A Quit item of the menu bar and its key, which acts before the page.
  void add_quit_key(GtkWidget* item, guint key, GdkModifierType mods);
  // Quit's key, pressed in this window or in a dialog of its own: the item
  // is chosen. False for any other key.
  bool quit_key(GtkWidget* widget, const GdkEventKey* event);

  GtkWindow* gtk_window() const { return window_; }
  bool alive() const { return window_ != nullptr; }
  // The close button's path: ask the application, then the page, and
  // destroy the window unless either keeps it.
  void request_close();
  // A close the user asked for: the page's beforeunload runs first, and the
  // engine's leave-page dialog may keep the window. A page that does not
  // answer does not hold it.
  void close_asking_page();
  // Quit's part for this window: false when the page is not asked (it does
  // not answer), true when its answer is awaited.
  bool ask_page_before_quit();
  // A close the page was asked for and has not let happen yet.
  bool page_asked_to_close() const { return closing_; }
  GtkWeb* web() const { return web_.get(); }

  // Every key goes to the focused web view first; only a key the page
  // leaves reaches the menu's mnemonics and accelerators. Quit's key comes
  // before the page, and so do all of them while the page does not answer.
  static gboolean on_key_press(GtkWidget*, GdkEventKey*, gpointer);
  // The keys the shell binds itself (find, back, forward, reload), for a key
  // that the page and the menus left; true when it was one.
  bool shell_key(GtkWidget* widget, const GdkEventKey* event);
  FindBar& find_bar();  // made on first use
  // The mouse's back and forward buttons; true when it was one.
  bool navigation_button(const GdkEventButton* event);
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
  static void on_page_close(WebKitWebView*, gpointer);
  static gboolean on_first_map(GtkWidget*, GdkEvent*, gpointer);
  static gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog*, gpointer);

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
  // A maximise or restore asked for that the window manager, which acts in
  // its own time, has not carried out yet: until it has (or for a while, if
  // it never does), the window counts as what it was asked to be, so that a
  // second toggle right after the first undoes it.
  std::optional<bool> maximize_asked_;
  gint64 maximize_asked_until_ = 0;
  static constexpr gint64 kMaximizeAskedFor = 2 * G_USEC_PER_SEC;
  void ask_maximized(bool maximized);
  bool wm_maximized() const;  // as the window manager last said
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
  bool drag_files_ = false;  // the current drag carries files
  // A drag from elsewhere that offered URIs, none of them a file's (a link
  // or an image dragged out of a browser): the page's own, as any other
  // drag. Held until it drops, or another such drag comes.
  GdkDragContext* page_drag_ = nullptr;
  void set_page_drag(GdkDragContext* context);
  bool drag_entered_ = false;  // the enter event went out (it needs the paths)
  bool dropping_ = false;
  guint leave_source_ = 0;
  CursorPosition drag_position_;
  // The page was asked to let the window close, and has not yet; whether
  // it asked the user since; the wait for a page that hangs.
  bool closing_ = false;
  bool leave_dialog_shown_ = false;
  bool close_confirming_ = false;  // the engine let it go; is the page still there?
  Runtime::TimerId close_timer_ = 0;
  void connect_close();
  std::optional<GdkRectangle> fit_on_screen(LogicalSize frame);
  // The page let the window go (`answered`), or hangs: it is destroyed.
  void page_let_go(bool answered);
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
  std::unique_ptr<FindBar> find_;  // below the web view, once first opened
  // The About dialog shown for this window, while it is open: choosing About
  // again replaces it rather than stacking another.
  GtkWidget* about_ = nullptr;
  void show_about(const AboutDialog& about);
  NoticeBars notice_bars_;  // the bars' handlers
  // The message in the web view's place, over it in the same overlay.
  GtkWidget* stand_in_ = nullptr;
  std::function<void(size_t)> stand_in_choice_;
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
  // Quit as the user asks for it (the menu, its key, the desktop's quit
  // action): every page may keep its window first; asked again once a page
  // holds the quit without answering, it ends at once.
  void quit_asking_pages();
  // A window's page let it close: the quit the user asked for goes on.
  void page_let_go();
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
  const std::vector<std::shared_ptr<GtkWin>>& windows() const { return windows_; }
  GtkApplication* app() const { return app_; }
  bool quitting() const { return quitting_; }
  bool exit_fired() const { return exit_fired_; }  // the program is on its way out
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
  static gboolean on_download_destination(WebKitDownload*, gchar*, gpointer);
  static void on_notification_permissions(WebKitWebContext*, gpointer);
  void fire_exit();
  void cancel_modal_dialogs();
  WebKitWebsiteDataManager* make_website_data();
  void register_scheme(const std::string& scheme);
  // Ends the engine's processes before the program ends (gtk_runtime.cpp).
  void end_engine();
  // Runs the loop for the engine alone while `more` holds, up to `until`.
  void run_engine_while(const std::function<bool()>& more, gint64 until);
  GtkApplication* make_application(bool unique);

  RuntimeOptions options_;
  std::string program_;
  std::thread::id main_thread_;
  RuntimeEvents events_;
  GtkApplication* app_ = nullptr;
  WebKitWebContext* context_ = nullptr;
  // The trusted certificate, read from its PEM text on a thread of its own
  // while the display opens: the first read loads GIO's TLS backend.
  struct TrustedCert {
    GTlsCertificate* cert = nullptr;
    std::string error;
  };
  std::future<TrustedCert> trusted_cert_;
  std::vector<std::unique_ptr<std::string>> schemes_;  // user data of each registered scheme
  std::vector<std::shared_ptr<GtkWin>> windows_;
  std::vector<guint> signal_sources_;
  std::deque<SchemeCallPtr> scheme_calls_;  // in the order they came
  bool reading_ = false;  // the front call's body is being read on a worker thread
  int status_ = 0;
  bool ready_ = false;
  bool exit_fired_ = false;
  bool quitting_ = false;
  bool quit_asked_ = false;                 // the user asked to quit; pages are asked first
  std::vector<WebKitWebView*> last_asked_;  // pages asked as the program ends, unanswered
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

// Has the page of `view` evaluate a trivial expression, and calls `answered`
// once the engine is done with it, with a result or an error alike: the
// page's scripts run on the thread that evaluates it, so a page caught in a
// loop leaves it waiting. The view is alive while `answered` runs.
void ask_page(WebKitWebView* view, std::function<void()> answered);

// Spell checking on, in the user's languages that have a dictionary.
void enable_spell_checking(WebKitWebContext* context);

// Monitors as the page sees them: physical pixels.
Monitor describe_monitor(GdkMonitor* monitor);

}  // namespace tavorin::platform::gtkbackend
