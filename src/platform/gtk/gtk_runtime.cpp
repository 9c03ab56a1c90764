#include "platform/gtk/gtk_runtime.h"

#include <gdk/gdkwayland.h>
#include <glib-unix.h>
#include <glib/gstdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/child_process.h"
#include "platform/gtk/gtk_backend.h"
#include "support/fatal.h"

namespace tavorin::platform {

namespace {
// The application keeps no log: what GLib, GTK and WebKit would report goes
// nowhere, so standard error carries only the shell's own fatal lines.
GLogWriterOutput discard_log(GLogLevelFlags, const GLogField*, gsize, gpointer) {
  return G_LOG_WRITER_HANDLED;
}
}  // namespace

std::unique_ptr<Runtime> create_gtk_runtime(RuntimeOptions options, int argc, char** argv) {
  static std::once_flag log_once;
  std::call_once(log_once, [] { g_log_set_writer_func(discard_log, nullptr, nullptr); });
  return std::make_unique<gtkbackend::GtkRuntime>(std::move(options), argc, argv);
}

namespace gtkbackend {

namespace {

// Set once the loop is over: what is posted after that, or was still
// queued, is dropped (see end_engine).
std::atomic<bool> loop_over{false};

gboolean run_posted(gpointer data) {
  if (!loop_over.load()) (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void free_posted(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

bool on_wayland() {
  GdkDisplay* display = gdk_display_get_default();
  return display && GDK_IS_WAYLAND_DISPLAY(display);
}

Monitor describe_monitor(GdkMonitor* monitor) {
  Monitor m;
  if (const char* model = gdk_monitor_get_model(monitor)) m.name = model;
  int scale = std::max(1, gdk_monitor_get_scale_factor(monitor));
  GdkRectangle geometry, work;
  gdk_monitor_get_geometry(monitor, &geometry);
  gdk_monitor_get_workarea(monitor, &work);
  m.scale_factor = scale;
  m.position = {geometry.x * scale, geometry.y * scale};
  m.size = {uint32_t(std::max(0, geometry.width * scale)),
            uint32_t(std::max(0, geometry.height * scale))};
  m.work_area_position = {work.x * scale, work.y * scale};
  m.work_area_size = {uint32_t(std::max(0, work.width * scale)),
                      uint32_t(std::max(0, work.height * scale))};
  return m;
}

GtkRuntime::GtkRuntime(RuntimeOptions options, int argc, char** argv)
    : options_(std::move(options)), main_thread_(std::this_thread::get_id()), appearance_([this] {
        for (auto& w : std::vector(windows_))
          if (w->alive()) w->report_theme();
      }) {
  program_ = argc > 0 && argv && argv[0] ? argv[0] : "tavorin";
  if (!options_.trusted_cert_pem.empty() && !options_.trusted_host.empty())
    trusted_cert_ = std::async(std::launch::async, [pem = options_.trusted_cert_pem] {
      TrustedCert out;
      GError* error = nullptr;
      out.cert = g_tls_certificate_new_from_pem(pem.c_str(), -1, &error);
      if (!out.cert) out.error = error ? error->message : "no reason given";
      g_clear_error(&error);
      return out;
    });
}

GtkRuntime::~GtkRuntime() {
  // A body still being read belongs to its worker thread until it is done.
  if (reading_ && !scheme_calls_.empty()) (void)scheme_calls_.front().release();
  scheme_calls_.clear();
  unwatch_network();
  quitting_ = true;
  for (auto& w : std::vector(windows_)) w->destroy();
  windows_.clear();
  if (context_) g_object_unref(context_);
  if (app_) g_object_unref(app_);
  if (trusted_cert_.valid())
    if (GTlsCertificate* cert = trusted_cert_.get().cert) g_object_unref(cert);
}

namespace {

// GTK's accessibility bridge asks the session bus for the accessibility
// bus's address as the display opens, and WebKit asks again as the first load
// spawns the web process; both wait for the answer. Where that bus is not
// running yet, the first question starts it, and its asker waits for it: 13
// to 17 ms, in the middle of the display's opening or of the first load.
// Asked before the display, without waiting, the bus starts while GDK opens
// the display. Where the environment gives the address, nobody needs to ask.
void wake_accessibility_bus(GDBusConnection* bus) {
  if (!bus || std::getenv("WEBKIT_A11Y_BUS_ADDRESS") || std::getenv("AT_SPI_BUS_ADDRESS")) return;
  g_dbus_connection_call(
      bus, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr,
      G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer) {
        // The address is WebKit's to ask for; this call only starts the bus.
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
        if (reply) g_variant_unref(reply);
      },
      nullptr);
}

// Always queued, never run in place: g_main_context_invoke would run the
// function on the calling thread whenever that thread manages to acquire the
// context between two loop iterations, and a posting caller expects its
// function to run later, not inside its own call.
void post_at(int priority, std::function<void()> fn) {
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, priority);
  g_source_set_callback(source, run_posted, new std::function<void()>(std::move(fn)), free_posted);
  g_source_attach(source, g_main_context_default());
  g_source_unref(source);
}

}  // namespace

void GtkRuntime::post(std::function<void()> fn) { post_at(G_PRIORITY_DEFAULT, std::move(fn)); }

// WebKit hands the messages of its web processes to this loop at
// G_PRIORITY_HIGH_IDLE; GTK redraws at G_PRIORITY_HIGH_IDLE + 20.
void GtkRuntime::post_after_messages(std::function<void()> fn) {
  post_at(G_PRIORITY_HIGH_IDLE + 10, std::move(fn));
}

GtkApplication* GtkRuntime::make_application(bool unique) {
  const char* id = g_application_id_is_valid(options_.application_id.c_str())
                       ? options_.application_id.c_str()
                       : nullptr;
  GApplicationFlags flags = unique && id ? G_APPLICATION_DEFAULT_FLAGS : G_APPLICATION_NON_UNIQUE;
  GtkApplication* app = gtk_application_new(id, flags);
  g_signal_connect(app, "activate", G_CALLBACK(on_activate), this);
  g_signal_connect(app, "shutdown", G_CALLBACK(on_shutdown), this);
  // Quit as the desktop asks for it (the application's "quit" action):
  // the same way out as the last window closing.
  GSimpleAction* quit = g_simple_action_new("quit", nullptr);
  g_signal_connect(quit, "activate", G_CALLBACK(on_quit_action), this);
  g_action_map_add_action(G_ACTION_MAP(app), G_ACTION(quit));
  g_object_unref(quit);
  return app;
}

int GtkRuntime::run(RuntimeEvents events) {
  events_ = std::move(events);
  loop_over.store(false);
  if (exit_fired_) return status_;  // exit() came before the loop
  // The program name is the window's Wayland app id and its X11 WM_CLASS, by
  // which the desktop finds the window's launcher and icon: the application
  // id, as the desktop entry is named.
  if (g_application_id_is_valid(options_.application_id.c_str())) {
    g_set_prgname(options_.application_id.c_str());
  } else {
    gchar* name = g_path_get_basename(program_.c_str());
    g_set_prgname(name);
    g_free(name);
  }
  if (!options_.application_name.empty()) g_set_application_name(options_.application_name.c_str());
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  bool unique = bus && *bus;
  // Only where the session names its bus: without one GLib would launch a bus.
  GDBusConnection* session =
      unique ? g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr) : nullptr;
  wake_accessibility_bus(session);
  open_display();  // after the program name, which GDK reads as it opens the display

  app_ = make_application(unique);
  GError* error = nullptr;
  if (!g_application_register(G_APPLICATION(app_), nullptr, &error)) {
    g_clear_error(&error);
    g_object_unref(app_);
    app_ = make_application(false);
    if (!g_application_register(G_APPLICATION(app_), nullptr, &error)) {
      // Like every other failure to create the native runtime: fatal.
      std::string text = error ? error->message : "no reason given";
      g_clear_error(&error);
      fatal("error while running the application: the application could not be registered: " +
            text);
    }
  }
  // The system's and the session's termination requests end the loop the
  // ordinary way, exit event included, with status 0.
  watch_network();
  for (int sig : {SIGTERM, SIGINT, SIGHUP})
    signal_sources_.push_back(g_unix_signal_add(sig, on_signal, this));
  // A second launch: g_application_run activates the running instance and
  // returns without a local activate, so no ready event fires here.
  char* args[] = {const_cast<char*>(program_.c_str()), nullptr};
  const bool remote = g_application_get_is_remote(G_APPLICATION(app_));
  // The desktop's light or dark style, known before any window is shown.
  if (!remote && unique) appearance_.follow_desktop(session);
  if (session) g_object_unref(session);
  int rc = g_application_run(G_APPLICATION(app_), 1, args);
  if (!remote) fire_exit();
  // Windows still open when the loop ends go silently: the application's
  // state behind the callbacks may already be gone.
  quitting_ = true;
  end_engine();
  // Only now: a second termination request while the engine's processes are
  // ended (a session that ends often sends two) is taken as the first was.
  // Without a source for it, GLib gives the signal its default action back,
  // which would end the program in the middle of that.
  for (guint source : signal_sources_) g_source_remove(source);
  signal_sources_.clear();
  return status_ != 0 ? status_ : rc;
}

namespace {

// Whether a child process of the engine's is still running (one that has
// ended and is not reaped yet counts as ended). A launcher the program left
// running with the handler it started is not waited for: it may run as long
// as the user keeps that handler open.
bool child_running() {
  const long self = long(getpid());
  GDir* dir = g_dir_open("/proc", 0, nullptr);
  if (!dir) return false;
  bool found = false;
  while (const char* name = g_dir_read_name(dir)) {
    if (!g_ascii_isdigit(name[0])) continue;
    gchar* path = g_strconcat("/proc/", name, "/stat", nullptr);
    gchar* stat = nullptr;
    const bool read = g_file_get_contents(path, &stat, nullptr, nullptr);
    g_free(path);
    if (!read) continue;  // gone meanwhile
    // "pid (comm) state ppid ...": the command may hold anything, ')' too.
    const char* after = std::strrchr(stat, ')');
    char state = 0;
    long ppid = 0;
    if (after && std::sscanf(after + 1, " %c %ld", &state, &ppid) == 2 && ppid == self &&
        state != 'Z' && state != 'X' && !left_running(std::atol(name)))
      found = true;
    g_free(stat);
    if (found) break;
  }
  g_dir_close(dir);
  return found;
}

}  // namespace

// The engine's processes (web content, network, the sandbox's D-Bus proxy)
// write to the program's standard error. Left to find the program gone,
// they end a moment after it, in the middle of whatever they were doing,
// and may say so there. So they are ended first, the engine's own way: the
// web views close their pages, the context lets its processes go, and the
// loop runs for the engine alone until the last of them has ended. The
// application's own work is over by then: its timers are cancelled and
// what it posts is dropped.
void GtkRuntime::end_engine() {
  loop_over.store(true);
  for (auto& [id, source] : timers_.sources) g_source_remove(source);
  timers_.sources.clear();
  unwatch_network();
  std::vector<std::shared_ptr<GtkWin>> open;
  open.swap(windows_);
  // A page closes with its web view, and its process ends once it has no
  // page; a page that does not answer cannot. Each is asked once more,
  // briefly, unless it is known not to answer already.
  last_asked_.clear();
  for (auto& w : open) {
    GtkWeb* web = w->alive() ? w->web() : nullptr;
    if (!web || !web->responsive()) continue;
    WebKitWebView* view = web->view();
    last_asked_.push_back(view);
    ask_page(view, [this, view] {
      last_asked_.erase(std::remove(last_asked_.begin(), last_asked_.end(), view),
                        last_asked_.end());
    });
  }
  run_engine_while([this] { return !last_asked_.empty(); },
                   g_get_monotonic_time() + G_USEC_PER_SEC);
  for (auto& w : open) {
    GtkWeb* web = w->alive() ? w->web() : nullptr;
    if (!web) continue;
    const bool answers = web->responsive() && std::find(last_asked_.begin(), last_asked_.end(),
                                                        web->view()) == last_asked_.end();
    web->end_page(answers);
    (void)w->destroy();
    // The application may keep the window past its end: its web view goes
    // all the same, and with the last of them the context's hold on the
    // engine's processes.
    web->release_view();
  }
  last_asked_.clear();
  open.clear();
  if (context_) g_object_unref(context_);
  context_ = nullptr;
  // A process that does not end within the bound is left to end by itself.
  run_engine_while(child_running, g_get_monotonic_time() + 5 * G_USEC_PER_SEC);
}

void GtkRuntime::run_engine_while(const std::function<bool()>& more, gint64 until) {
  while (more() && g_get_monotonic_time() < until) {
    while (g_main_context_pending(nullptr) && g_get_monotonic_time() < until)
      g_main_context_iteration(nullptr, FALSE);
    g_usleep(5 * 1000);
  }
}

void GtkRuntime::fire_exit() {
  if (exit_fired_) return;
  exit_fired_ = true;
  if (events_.on_exit) events_.on_exit();
}

void GtkRuntime::exit(int status) {
  // The first way out decides the status: a quit key or a termination
  // request that comes while the application's own exit is carried out
  // changes nothing.
  if (!exit_fired_) status_ = status;
  fire_exit();
  if (app_) g_application_quit(G_APPLICATION(app_));
  // A modal dialog runs a loop of its own (the print panel does), which
  // holds the application's loop, and the program, until the user answers
  // it: it is answered for them, with a cancel.
  cancel_modal_dialogs();
}

void GtkRuntime::cancel_modal_dialogs() {
  GList* windows = gtk_window_list_toplevels();
  for (GList* l = windows; l; l = l->next) g_object_ref(l->data);
  for (GList* l = windows; l; l = l->next)
    if (GTK_IS_DIALOG(l->data) && gtk_window_get_modal(GTK_WINDOW(l->data)) &&
        gtk_widget_get_visible(GTK_WIDGET(l->data)))
      gtk_dialog_response(GTK_DIALOG(l->data), GTK_RESPONSE_CANCEL);
  g_list_free_full(windows, g_object_unref);
}

void GtkRuntime::on_activate(GApplication*, gpointer data) {
  auto* self = static_cast<GtkRuntime*>(data);
  if (self->ready_) {
    self->activate();  // a second launch
    return;
  }
  self->ready_ = true;
  // Keep the application alive through the ready event, so that a window
  // created (or posted) there is in place before the loop checks for one.
  g_application_hold(G_APPLICATION(self->app_));
  if (self->events_.on_ready) self->events_.on_ready();
  g_application_release(G_APPLICATION(self->app_));
}

gboolean GtkRuntime::on_signal(gpointer data) {
  static_cast<GtkRuntime*>(data)->exit(0);
  return G_SOURCE_CONTINUE;
}

void GtkRuntime::on_quit_action(GSimpleAction*, GVariant*, gpointer data) {
  static_cast<GtkRuntime*>(data)->quit_asking_pages();
}

void GtkRuntime::on_shutdown(GApplication*, gpointer data) {
  static_cast<GtkRuntime*>(data)->fire_exit();
}

void GtkRuntime::activate() {
  for (auto& w : windows_) {
    if (!w->alive() || !w->is_visible()) continue;
    if (w->is_minimized()) gtk_window_deiconify(w->gtk_window());
    gtk_window_present(w->gtk_window());
  }
}

namespace {

// What the site keeps and was sent (sign-in cookies, cached answers with
// the user's bookings) is for the user alone, in a folder made by an
// earlier version, or by WebKit, with wider access too. Answers why the
// folder cannot be had, if it cannot.
std::optional<std::string> keep_private(const std::string& folder) {
  if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) {
    const int error = errno;
    return "the folder " + folder + " cannot be made (" + g_strerror(error) + ")";
  }
  GStatBuf st;
  if (g_stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & 077))
    g_chmod(folder.c_str(), 0700);
  return std::nullopt;
}

}  // namespace

// Everything WebKit keeps for the site lives in the application's own data
// and cache folders. Without them (no home directory is known, or a folder
// cannot be made) nothing is kept beyond the run, rather than in some default
// place of WebKit's choosing; the application hears why a folder could not
// be had, so that the user learns that nothing will be kept.
WebKitWebsiteDataManager* GtkRuntime::make_website_data() {
  if (options_.data_dir.empty() || options_.cache_dir.empty())
    return webkit_website_data_manager_new_ephemeral();
  // The folders must exist before the cookie store is opened in one.
  for (const std::string* folder : {&options_.data_dir, &options_.cache_dir}) {
    if (auto why = keep_private(*folder)) {
      post([this, why = std::move(*why)] {
        if (events_.on_storage_unavailable) events_.on_storage_unavailable(why);
      });
      return webkit_website_data_manager_new_ephemeral();
    }
  }
  WebKitWebsiteDataManager* data =
      webkit_website_data_manager_new("base-data-directory", options_.data_dir.c_str(),
                                      "base-cache-directory", options_.cache_dir.c_str(), nullptr);
  // WebKit keeps cookies in memory unless told where to store them. Session
  // cookies stay in memory either way; the SQLite store is written as each
  // cookie changes, so a run that ends abruptly loses none already set.
  std::string cookies = options_.data_dir + "/cookies.sqlite";
  webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(data),
                                               cookies.c_str(),
                                               WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  return data;
}

WebKitWebContext* GtkRuntime::context() {
  if (context_) return context_;
  WebKitWebsiteDataManager* data = make_website_data();
  context_ = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  webkit_web_context_set_sandbox_enabled(context_, TRUE);
  webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_WEB_BROWSER);
  g_signal_connect(context_, "download-started", G_CALLBACK(on_download), this);
  g_signal_connect(context_, "initialize-notification-permissions",
                   G_CALLBACK(on_notification_permissions), this);
  if (trusted_cert_.valid()) {
    TrustedCert trusted = trusted_cert_.get();
    if (trusted.cert) {
      webkit_web_context_allow_tls_certificate_for_host(context_, trusted.cert,
                                                        options_.trusted_host.c_str());
      g_object_unref(trusted.cert);
    } else {
      // Not fatal: pages from that host then fail their TLS check, as any
      // untrusted host would.
      g_printerr("trusted certificate not usable: %s\n", trusted.error.c_str());
    }
  }
  // Loading the dictionaries takes about as long as the rest of the start-up
  // before the first page is asked for, so it waits until the page is on its
  // way and the window drawn: nobody can type into a page before that.
  post_at(G_PRIORITY_DEFAULT_IDLE, [this] {
    if (context_) enable_spell_checking(context_);
  });
  return context_;
}

// Nothing is ever saved to disk. The engine asks where to write a download
// once the server (or the page, for blob: and data: URLs) has answered, and
// writes nothing, not even a temporary file, before it is told: the refusal
// waits for that question, which brings the file name, and answers it by
// cancelling.
void GtkRuntime::on_download(WebKitWebContext*, WebKitDownload* download, gpointer) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_download_destination), nullptr);
}

gboolean GtkRuntime::on_download_destination(WebKitDownload* download, gchar* suggested, gpointer) {
  RefusedDownload refused;
  WebKitURIRequest* request = webkit_download_get_request(download);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  const char* method = request ? webkit_uri_request_get_http_method(request) : nullptr;
  refused.url = uri ? uri : "";
  if (method && *method) refused.method = method;
  refused.suggested_name = suggested ? suggested : "";
  WebKitWebView* view = webkit_download_get_web_view(download);
  webkit_download_cancel(download);
  GtkWeb* web = view ? web_for(view) : nullptr;
  if (web && web->spec().on_download_refused) {
    auto refuse = web->spec().on_download_refused;  // the handler may take the view away
    refuse(refused);
  }
  return TRUE;  // decided: the engine's own choice of a folder never comes
}

Result<std::shared_ptr<Window>> GtkRuntime::create_window(WindowSpec spec) {
  if (!app_ || !ready_) return fail("the event loop is not running");
  for (auto& w : windows_)
    if (w->label() == spec.label) return fail("a window with label " + spec.label + " exists");
  for (auto& [scheme, handler] : spec.webview.schemes) {
    (void)handler;
    register_scheme(scheme);
  }
  // The last hold on a window may be a worker's (a command on the pool that
  // took the window as it was being destroyed): its GTK and WebKit objects
  // are then let go on the main thread all the same.
  std::shared_ptr<GtkWin> window(new GtkWin(*this, spec), [main = main_thread_](GtkWin* w) {
    if (std::this_thread::get_id() == main) {
      delete w;
      return;
    }
    g_idle_add(
        [](gpointer data) {
          delete static_cast<GtkWin*>(data);
          return G_SOURCE_REMOVE;
        },
        w);
  });
  windows_.push_back(window);
  window->build(std::move(spec));
  return std::shared_ptr<Window>(window);
}

void GtkRuntime::window_destroyed(GtkWin& window) {
  std::string label = window.label();
  std::shared_ptr<GtkWin> keep;  // lives until the callback is done with it
  auto it = std::find_if(windows_.begin(), windows_.end(),
                         [&](const std::shared_ptr<GtkWin>& w) { return w.get() == &window; });
  if (it != windows_.end()) {
    keep = *it;
    windows_.erase(it);
  }
  if (!quitting_ && events_.on_window_destroyed) events_.on_window_destroyed(label);
}

GtkWeb* GtkRuntime::web_for(WebKitWebView* view) {
  return static_cast<GtkWeb*>(g_object_get_data(G_OBJECT(view), "tavorin-web"));
}

std::vector<Monitor> GtkRuntime::monitors() const {
  std::vector<Monitor> out;
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return out;
  int n = gdk_display_get_n_monitors(display);
  for (int i = 0; i < n; ++i) {
    if (GdkMonitor* m = gdk_display_get_monitor(display, i)) out.push_back(describe_monitor(m));
  }
  return out;
}

std::optional<Monitor> GtkRuntime::primary_monitor() const {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return std::nullopt;
  GdkMonitor* m = gdk_display_get_primary_monitor(display);
  if (!m && gdk_display_get_n_monitors(display) > 0) m = gdk_display_get_monitor(display, 0);
  if (!m) return std::nullopt;
  return describe_monitor(m);
}

std::optional<Monitor> GtkRuntime::monitor_from_point(double x, double y) const {
  for (auto& m : monitors()) {
    if (x >= m.position.x && y >= m.position.y && x < double(m.position.x) + m.size.width &&
        y < double(m.position.y) + m.size.height)
      return m;
  }
  return std::nullopt;
}

Result<CursorPosition> GtkRuntime::cursor_position() const {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return fail("no display");
  // GDK would answer the pointer's place inside whichever surface it is over.
  if (on_wayland()) return fail(kWaylandNoPointerPosition);
  GdkSeat* seat = gdk_display_get_default_seat(display);
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return fail("no pointer");
  double x = 0, y = 0;
  gdk_device_get_position_double(pointer, nullptr, &x, &y);
  GdkMonitor* m = gdk_display_get_monitor_at_point(display, int(x), int(y));
  int scale = m ? std::max(1, gdk_monitor_get_scale_factor(m)) : 1;
  return CursorPosition{x * scale, y * scale};
}

}  // namespace gtkbackend
}  // namespace tavorin::platform
