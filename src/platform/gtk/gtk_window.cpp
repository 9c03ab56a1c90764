/*
 * Runs one GTK 3 window with a web view inside: builds the widgets, passes GTK's signals on as
 * application events, and answers queries and commands. build has to come first, since it creates
 * the window and the web view that the rest works on; once window_ is null again, queries fall
 * back to defaults and commands report an error. Sizes are kept as the web view's own logical
 * size, and the menu bar's height is added when the window is resized or given its default size.
 * Teardown starts either in GTK's destroy signal or in the destructor, and both go through
 * disconnect_all before window_ is cleared. Several commands return an error on Wayland instead of
 * calling GTK.
 */
#include <algorithm>
#include <cmath>

#include "platform/gtk/gtk_backend.h"
#include "platform/gtk/gtk_find.h"
#include "platform/window_fit.h"

namespace tavorin::platform::gtkbackend {

namespace {

Unexpected<std::string> unsupported(const char* command) {
  return fail(std::string(command) + " is not supported on this platform");
}

// What GDK's Wayland backend silently leaves undone: an error, not a success
// that changed nothing.
Unexpected<std::string> not_on_wayland(const char* command) {
  return fail(std::string(command) + " is not supported on Wayland");
}

// Runs GTK calls on a window that is still alive; once it is destroyed the
// answer is "window not found".
template <class F>
Result<void> with_window(GtkWindow* window, F&& apply) {
  if (!window) return window_not_found();
  apply(window);
  // Success means that the GTK call was made. The window manager may still act on it later, or not
  // at all.
  return {};
}

}  // namespace

// Creates no widget. build does that, and takes the whole spec by value so that it can move the
// web view's part out of it.
GtkWin::GtkWin(GtkRuntime& runtime, const WindowSpec& spec)
    : runtime_(runtime), label_(spec.label) {}

void GtkWin::build(WindowSpec spec) {
  window_ = GTK_WINDOW(gtk_application_window_new(runtime_.app()));
  // GTK owns a top-level window itself and drops it on destroy. This extra reference keeps the
  // pointer valid until on_destroy or the destructor has finished with it.
  g_object_ref(window_);
  gtk_window_set_title(window_, spec.title.c_str());
  // Kept rather than applied at once: fit_on_screen below may reduce it before it becomes the
  // default size.
  requested_size_ = spec.inner_size;
  gtk_window_set_resizable(window_, spec.resizable);
  if (spec.center) gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
  gtk_window_set_focus_on_map(window_, spec.focused);

  // A box, so that a menu bar can sit above the web view.
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  box_ = box;
  gtk_container_add(GTK_CONTAINER(window_), box);
  // Read now because spec.webview is moved away on the next line; the focus itself is set at the
  // end, when the widgets are shown.
  bool focus_web = spec.webview.focused;
  web_ = std::make_unique<GtkWeb>(runtime_, *this, std::move(spec.webview));
  // The page is asked for before the window's own widgets are built: the web
  // process starts meanwhile.
  web_->load();
  // The shell's bars lie over the web view's top edge rather than above it:
  // a page that does not answer cannot repaint at a new size.
  GtkWidget* overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(overlay), GTK_WIDGET(web_->view()));
  notices_box_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_widget_set_valign(notices_box_, GTK_ALIGN_START);
  gtk_widget_set_halign(notices_box_, GTK_ALIGN_FILL);
  // Without this, the gtk_widget_show_all on the box further down would also show the notices box
  // while it has nothing in it.
  gtk_widget_set_no_show_all(notices_box_, TRUE);
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), notices_box_);
  // Packed from the end and set to expand, so the web view takes all the height that a bar packed
  // from the start leaves over.
  gtk_box_pack_end(GTK_BOX(box), overlay, TRUE, TRUE, 0);

  // Applied after web_ exists, because apply_geometry puts the minimum size on the web view's
  // widget.
  min_size_ = spec.min_inner_size;
  max_size_ = spec.max_inner_size;
  apply_geometry();

  // Connected before the menu bar is packed, so that it runs ahead of
  // whatever the bar connects here; it ends every key press itself.
  g_signal_connect(window_, "key-press-event", G_CALLBACK(on_key_press), this);
  // The handlers get a bare `this` that holds no reference. disconnect_all finds them again by
  // that same pointer, so a new handler needs `this` as its data, or a removal of its own.
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(on_state), this);
  g_signal_connect(web_->view(), "button-press-event", G_CALLBACK(on_button_press), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure), this);
  g_signal_connect(web_->view(), "size-allocate", G_CALLBACK(on_allocate), this);
  g_signal_connect(window_, "notify::is-active", G_CALLBACK(on_active), this);
  g_signal_connect(window_, "notify::scale-factor", G_CALLBACK(on_scale), this);
  // The settings object belongs to the screen and outlives the window, so these handlers do not go
  // away with the window's widgets. The reference is held until disconnect_all has removed them.
  settings_ = GTK_SETTINGS(g_object_ref(gtk_widget_get_settings(GTK_WIDGET(window_))));
  g_signal_connect(settings_, "notify::gtk-theme-name", G_CALLBACK(on_theme_setting), this);
  g_signal_connect(settings_, "notify::gtk-application-prefer-dark-theme",
                   G_CALLBACK(on_theme_setting), this);
  // Put in place before the window is shown, so the starting theme and scale are there before a
  // change is reported.
  notices_.theme = theme();
  notices_.scale = scale_factor();
  // Files dropped on the window go to the application, not to the page.
  g_signal_connect(web_->view(), "drag-motion", G_CALLBACK(on_drag_motion), this);
  g_signal_connect(web_->view(), "drag-leave", G_CALLBACK(on_drag_leave), this);
  g_signal_connect(web_->view(), "drag-drop", G_CALLBACK(on_drag_drop), this);
  g_signal_connect(web_->view(), "drag-data-received", G_CALLBACK(on_drag_data), this);
  connect_close();

  gtk_widget_show_all(box);
  // The menu comes before the sizes: fit_on_screen and the default size below both read
  // bar_height().
  refresh_menu();
  // No frame is known yet, so it counts as zero here. Outside Wayland, on_first_map fits the
  // window again with the measured frame.
  fit_on_screen({0, 0});
  // The size asked for is the web view's: the menu bar comes on top of it.
  gtk_window_set_default_size(window_, std::max(1, int(std::lround(requested_size_.width))),
                              std::max(1, int(std::lround(requested_size_.height))) + bar_height());
  // The frame the window manager adds is known once it is mapped.
  if (!on_wayland()) g_signal_connect(window_, "map-event", G_CALLBACK(on_first_map), this);
  // A window that stays hidden here still has its map-event handler connected, so outside Wayland
  // the fit with the frame happens whenever it is first shown.
  if (spec.visible) {
    if (spec.focused) {
      gtk_window_present(window_);
    } else {
      gtk_widget_show(GTK_WIDGET(window_));
    }
  }
  if (focus_web) gtk_widget_grab_focus(GTK_WIDGET(web_->view()));
}

namespace {

// The work area of the monitor a new window opens on: GTK centres it on the
// pointer's monitor.
std::optional<GdkRectangle> opening_work_area(GtkWindow* window) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  if (!display) return std::nullopt;
  GdkMonitor* monitor = nullptr;
  GdkSeat* seat = gdk_display_get_default_seat(display);
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  // Wayland does not tell clients where the pointer is on the screen, so there the choice goes
  // straight to the fallbacks below.
  if (pointer && !on_wayland()) {
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    monitor = gdk_display_get_monitor_at_point(display, x, y);
  }
  // The primary monitor may be null too, as a display need not name one; the first monitor in the
  // list is then used. With no monitor at all the caller gets nothing and leaves its sizes alone.
  if (!monitor) monitor = gdk_display_get_primary_monitor(display);
  if (!monitor && gdk_display_get_n_monitors(display) > 0)
    monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return std::nullopt;
  GdkRectangle work;
  // The work area leaves out panels and docks, and is measured in logical pixels like the sizes it
  // is compared with.
  gdk_monitor_get_workarea(monitor, &work);
  return work;
}

}  // namespace

// The size and minimum asked for, limited to the work area with the menu bar
// and `frame` around the web view.
std::optional<GdkRectangle> GtkWin::fit_on_screen(LogicalSize frame) {
  auto work = opening_work_area(window_);
  if (!work) return std::nullopt;
  // Everything around the web view, added up. With a menu bar 28 high and a frame adding 2 by 37,
  // the chrome is 2 by 65.
  const LogicalSize chrome{frame.width, bar_height() + frame.height};
  WindowFit fit = fit_in_work_area(requested_size_, min_size_,
                                   {double(work->width), double(work->height)}, chrome);
  // The fitted values replace what was asked for, so a second call starts from the already reduced
  // sizes and not from the original request.
  requested_size_ = fit.inner;
  min_size_ = fit.min;
  apply_geometry();
  // Handed back so that on_first_map can compare and centre within the same area; build has no use
  // for it.
  return work;
}

gboolean GtkWin::on_first_map(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<GtkWin*>(data);
  // Disconnected before anything can return early, because a window is mapped again each time it
  // is hidden and shown, and a later mapping must not undo a size the user has chosen.
  g_signal_handlers_disconnect_by_func(self->window_, gpointer(on_first_map), data);
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(self->window_));
  if (!gdk) return FALSE;
  GdkRectangle outer;
  gdk_window_get_frame_extents(gdk, &outer);
  int width = 0, height = 0;
  gtk_window_get_size(self->window_, &width, &height);
  // The extents include the window manager's frame and gtk_window_get_size does not, so the
  // difference is the frame. A window of 800 by 600 with extents of 802 by 637 has a frame of 2 by
  // 37. Negative differences count as no frame.
  const LogicalSize frame{double(std::max(0, outer.width - width)),
                          double(std::max(0, outer.height - height))};
  auto work = self->fit_on_screen(frame);
  // fit_on_screen has already updated the stored size and minimum at this point. A window that
  // fits with its frame keeps its present size and place.
  if (!work || (outer.width <= work->width && outer.height <= work->height)) return FALSE;
  // Larger than the screen with its frame: made to fit, and centred again.
  const int inner_w = std::max(1, int(std::lround(self->requested_size_.width)));
  const int inner_h = std::max(1, int(std::lround(self->requested_size_.height)));
  gtk_window_resize(self->window_, inner_w, inner_h + self->bar_height());
  const int outer_w = inner_w + int(frame.width),
            outer_h = inner_h + self->bar_height() + int(frame.height);
  // Half of the free space goes on each side: an outer width of 1286 in a work area 1366 wide
  // starts 40 in. If the window is still too large, the offset is held at 0 so that the title bar
  // stays within reach.
  gtk_window_move(self->window_, work->x + std::max(0, (work->width - outer_w) / 2),
                  work->y + std::max(0, (work->height - outer_h) / 2));
  return FALSE;
}

// Handlers are removed and window_ is cleared before the widget is destroyed. Otherwise on_destroy
// would run on an object already being destructed and report it to the runtime.
GtkWin::~GtkWin() {
  if (window_) {
    GtkWindow* w = window_;
    disconnect_all();
    window_ = nullptr;
    gtk_widget_destroy(GTK_WIDGET(w));
    g_object_unref(w);
  }
  // Released here and not in disconnect_all, so after on_destroy the provider stays until the
  // object itself goes.
  if (background_) g_object_unref(background_);
}

// Needs window_ still set, because the handlers are looked up on it; callers clear window_
// afterwards. The members it releases are set to null or zero, so nothing is given back twice.
void GtkWin::disconnect_all() {
  g_signal_handlers_disconnect_by_data(window_, this);
  set_page_drag(nullptr);
  if (about_) {
    // It goes with its window, and must not reach back into it once gone.
    GtkWidget* about = about_;
    g_object_remove_weak_pointer(G_OBJECT(about), reinterpret_cast<gpointer*>(&about_));
    about_ = nullptr;
    gtk_widget_destroy(about);
  }
  if (web_) {
    g_signal_handlers_disconnect_by_data(web_->view(), this);
    web_->forget_widget();
  }
  if (settings_) {
    g_signal_handlers_disconnect_by_data(settings_, this);
    g_object_unref(settings_);
    settings_ = nullptr;
  }
  // A source still waiting would run after the window has gone. The id is zeroed because GLib
  // complains when a source is removed a second time.
  if (leave_source_) {
    g_source_remove(leave_source_);
    leave_source_ = 0;
  }
  // A grab taken by set_cursor_grab would otherwise outlast the command that could release it. The
  // seat is a borrowed pointer, so there is no reference to drop.
  if (grabbed_seat_) {
    gdk_seat_ungrab(grabbed_seat_);
    grabbed_seat_ = nullptr;
  }
  if (accel_) {
    g_object_unref(accel_);
    accel_ = nullptr;
  }
  find_.reset();  // its widgets go with the window
  // From here on these are bare pointers to widgets that the window owns and that go with it; they
  // are cleared so that nothing reaches them later.
  bar_ = nullptr;
  quit_keys_.clear();
  box_ = nullptr;
  notices_box_ = nullptr;
  notice_.fill(nullptr);
}

// The minimum goes on the web view, so the window system refuses to make
// the content smaller; the maximum can only be a geometry hint.
void GtkWin::apply_geometry() {
  if (!window_) return;
  GtkWidget* view = GTK_WIDGET(web_->view());
  if (min_size_) {
    // Rounded to whole pixels and kept at 1 or more: a minimum of 0.3 becomes 1, since 0 or a
    // negative number would not be a usable minimum.
    gtk_widget_set_size_request(view, std::max(1, int(std::lround(min_size_->width))),
                                std::max(1, int(std::lround(min_size_->height))));
  } else {
    // -1 removes the size request, so a minimum set earlier no longer holds.
    gtk_widget_set_size_request(view, -1, -1);
  }
  GdkGeometry geometry{};
  int hints = 0;
  // Each call replaces the hints given before. Without a maximum the flags stay 0, which also
  // lifts an earlier maximum.
  if (max_size_) {
    geometry.max_width = std::max(1, int(std::lround(max_size_->width)));
    geometry.max_height = std::max(1, int(std::lround(max_size_->height)));
    hints |= GDK_HINT_MAX_SIZE;
  }
  gtk_window_set_geometry_hints(window_, nullptr, &geometry, GdkWindowHints(hints));
}

void GtkWin::request_close() {
  if (!window_) return;
  // The close handler may destroy the window and drop its last owner; this reference keeps the
  // object alive until the function returns.
  auto keep = shared_from_this();
  auto& events = runtime_.events();
  // The application's handler returns true to keep the window open. With no handler set, nothing
  // holds it back and the page is asked next.
  bool kept = events.on_close_requested && events.on_close_requested(label_);
  if (!kept) close_asking_page();
}

gboolean GtkWin::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<GtkWin*>(data);
  self->request_close();
  return TRUE;  // the window goes when the application and the page let it
}

void GtkWin::on_destroy(GtkWidget*, gpointer data) {
  auto* self = static_cast<GtkWin*>(data);
  // Nothing is left to undo once window_ is null, so the reference is not released twice.
  if (!self->window_) return;
  GtkWindow* w = self->window_;
  self->disconnect_all();
  self->window_ = nullptr;
  // Gives back the reference taken in build. It comes after window_ is cleared, so nothing can
  // find a pointer whose object may be gone.
  g_object_unref(w);
  self->runtime_.window_destroyed(*self);  // may be the last owner of self
}

gboolean GtkWin::on_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  auto* self = static_cast<GtkWin*>(data);
  // Kept for the queries: is_fullscreen and is_minimized answer from this copy, which is as recent
  // as the last state event.
  self->state_ = event->new_window_state;
  // The pending request ends when the maximized bit has changed to the value asked for. After a
  // quick maximize and unmaximize the first event says maximized, which does not match the false
  // now asked for, so the request stays until the second event.
  if (self->maximize_asked_ && (event->changed_mask & GDK_WINDOW_STATE_MAXIMIZED) &&
      bool(event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) == *self->maximize_asked_)
    self->maximize_asked_.reset();
  return FALSE;
}

gboolean GtkWin::on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* self = static_cast<GtkWin*>(data);
  if (self->navigation_button(event)) return TRUE;
  // GTK reports a double click as extra event types after the plain presses; those are passed
  // over. Screen coordinates are stored because drag_start hands them to GTK's move and resize
  // calls.
  if (event->type == GDK_BUTTON_PRESS) {
    self->press_button_ = event->button;
    self->press_x_ = event->x_root;
    self->press_y_ = event->y_root;
    self->press_time_ = event->time;
  }
  // Passing the press on lets the web view handle it as an ordinary click.
  return FALSE;
}

gboolean GtkWin::on_configure(GtkWidget*, GdkEventConfigure*, gpointer data) {
  auto* self = static_cast<GtkWin*>(data);
  // Where no position is known, no move is either.
  if (auto position = self->outer_position())
    self->notices_.moved(self->runtime_.events(), self->label_, *position);
  return FALSE;
}

void GtkWin::on_allocate(GtkWidget*, GdkRectangle*, gpointer data) {
  auto* self = static_cast<GtkWin*>(data);
  // Listening to the web view's allocation rather than the window's also catches changes inside
  // the window, such as a menu bar taking some of the height.
  self->notices_.resized(self->runtime_.events(), self->label_, self->inner_size());
}

void GtkWin::on_active(GObject*, GParamSpec*, gpointer data) {
  auto* self = static_cast<GtkWin*>(data);
  self->notices_.focus(self->runtime_.events(), self->label_, self->is_focused());
}

void GtkWin::on_scale(GObject*, GParamSpec*, gpointer data) {
  auto* self = static_cast<GtkWin*>(data);
  // The size goes along with the scale because it is in physical pixels: a view of 800 by 600 is
  // reported as 1600 by 1200 at scale 2, though its logical size is the same.
  self->notices_.scaled(self->runtime_.events(), self->label_, self->scale_factor(),
                        self->inner_size());
}

void GtkWin::on_theme_setting(GObject*, GParamSpec*, gpointer data) {
  static_cast<GtkWin*>(data)->report_theme();
}

void GtkWin::report_theme() { notices_.themed(runtime_.events(), label_, theme()); }

// Queries.

std::string GtkWin::title() const {
  if (!window_) return {};
  const char* t = gtk_window_get_title(window_);
  return t ? t : "";
}

Theme GtkWin::theme() const { return runtime_.appearance().theme(); }

double GtkWin::scale_factor() const {
  if (!window_) return 1;
  return std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(window_)));
}

Result<PhysicalPosition> GtkWin::inner_position() const {
  if (!window_) return window_not_found();
  if (on_wayland()) return fail(kWaylandNoPosition);
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
  int x = 0, y = 0;
  if (gdk) {
    gdk_window_get_origin(gdk, &x, &y);
  } else {
    gtk_window_get_position(window_, &x, &y);
  }
  // Offset of the web view inside the window, for instance below the menu bar. It stays 0 until
  // the view is realized.
  int dx = 0, dy = 0;
  GtkWidget* view = GTK_WIDGET(web_->view());
  if (gtk_widget_get_realized(view))
    gtk_widget_translate_coordinates(view, GTK_WIDGET(window_), 0, 0, &dx, &dy);
  double s = scale_factor();
  // Logical to physical: with the window's origin at 100, 80, the view 28 further down and a scale
  // of 2, the result is 200, 216.
  return PhysicalPosition{int32_t((x + dx) * s), int32_t((y + dy) * s)};
}

Result<PhysicalPosition> GtkWin::outer_position() const {
  if (!window_) return window_not_found();
  if (on_wayland()) return fail(kWaylandNoPosition);
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
  double s = scale_factor();
  // Before the window is realized there is no frame to measure, so GTK's own idea of the position
  // has to do.
  if (!gdk) {
    int x = 0, y = 0;
    gtk_window_get_position(window_, &x, &y);
    return PhysicalPosition{int32_t(x * s), int32_t(y * s)};
  }
  GdkRectangle r;
  gdk_window_get_frame_extents(gdk, &r);
  return PhysicalPosition{int32_t(r.x * s), int32_t(r.y * s)};
}

PhysicalSize GtkWin::inner_size() const {
  if (!window_) return {};
  double s = scale_factor();
  GtkWidget* view = GTK_WIDGET(web_->view());
  GtkAllocation a;
  gtk_widget_get_allocation(view, &a);
  // A widget that has not been laid out has an allocation of 1 by 1, so a size that small is not
  // taken as real.
  if (gtk_widget_get_realized(view) && a.width > 1 && a.height > 1)
    return {uint32_t(a.width * s), uint32_t(a.height * s)};
  // Not laid out yet: the size it was asked to have, within its limits.
  double w = requested_size_.width, h = requested_size_.height;
  // The minimum is applied before the maximum, so the maximum wins if they conflict. A requested
  // width of 300 with a minimum of 400 gives 400, reported as 800 at scale 2.
  if (min_size_) w = std::max(w, min_size_->width), h = std::max(h, min_size_->height);
  if (max_size_) w = std::min(w, max_size_->width), h = std::min(h, max_size_->height);
  return {uint32_t(std::lround(w * s)), uint32_t(std::lround(h * s))};
}

PhysicalSize GtkWin::outer_size() const {
  if (!window_) return {};
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
  // No window manager frame exists yet, so the content's size is the best answer there is.
  if (!gdk) return inner_size();
  GdkRectangle r;
  gdk_window_get_frame_extents(gdk, &r);
  double s = scale_factor();
  return {uint32_t(std::max(0, r.width) * s), uint32_t(std::max(0, r.height) * s)};
}

bool GtkWin::is_fullscreen() const { return state_ & GDK_WINDOW_STATE_FULLSCREEN; }
bool GtkWin::is_minimized() const { return state_ & GDK_WINDOW_STATE_ICONIFIED; }
bool GtkWin::is_maximized() const {
  if (!window_) return false;
  // The window manager reacts some time after the request. Until the deadline the value asked for
  // is the answer, so a query straight after maximize says true; if the request is ignored, the
  // real state shows again once the time is up.
  if (maximize_asked_ && g_get_monotonic_time() < maximize_asked_until_) return *maximize_asked_;
  return wm_maximized();
}

bool GtkWin::wm_maximized() const {
  // Either source is enough: the last state event, or what GTK itself has recorded for the window.
  return (state_ & GDK_WINDOW_STATE_MAXIMIZED) || gtk_window_is_maximized(window_);
}

void GtkWin::ask_maximized(bool maximized) {
  // Nothing will come of it where the window cannot be resized, or is that
  // already with nothing else asked of it: the window manager's word stands.
  // With another request on its way, the window will change twice.
  if (!gtk_window_get_resizable(window_)) {
    maximize_asked_.reset();
    return;
  }
  if (!maximize_asked_ && wm_maximized() == maximized) return;
  maximize_asked_ = maximized;
  // Monotonic time, so a change of the system clock cannot stretch or cut short the wait.
  maximize_asked_until_ = g_get_monotonic_time() + kMaximizeAskedFor;
}
bool GtkWin::is_focused() const { return window_ && gtk_window_is_active(window_); }
bool GtkWin::is_decorated() const { return window_ && gtk_window_get_decorated(window_); }
bool GtkWin::is_resizable() const { return window_ && gtk_window_get_resizable(window_); }
// GTK 3 offers maximise and minimise whenever the window manager does.
bool GtkWin::is_maximizable() const { return window_ != nullptr; }
bool GtkWin::is_minimizable() const { return window_ != nullptr; }
bool GtkWin::is_closable() const { return window_ && gtk_window_get_deletable(window_); }
bool GtkWin::is_visible() const { return window_ && gtk_widget_get_visible(GTK_WIDGET(window_)); }
bool GtkWin::is_enabled() const { return window_ && gtk_widget_get_sensitive(GTK_WIDGET(window_)); }
bool GtkWin::is_always_on_top() const {
  // The stored flag answers before any state event has confirmed the request; the state bit also
  // covers a window raised by the window manager.
  return always_on_top_ || (state_ & GDK_WINDOW_STATE_ABOVE);
}

std::optional<Monitor> GtkWin::current_monitor() const {
  if (!window_) return std::nullopt;
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
  GdkMonitor* m = nullptr;
  // Without a GDK window there is nothing to look up by, so the monitor is found from the position
  // GTK holds for the window.
  if (gdk) {
    m = gdk_display_get_monitor_at_window(display, gdk);
  } else {
    int x = 0, y = 0;
    gtk_window_get_position(window_, &x, &y);
    m = gdk_display_get_monitor_at_point(display, x, y);
  }
  if (!m) return std::nullopt;
  return describe_monitor(m);
}

// Actions and setters.

Result<void> GtkWin::set_title(const std::string& title) {
  return with_window(window_, [&](GtkWindow* w) { gtk_window_set_title(w, title.c_str()); });
}

Result<void> GtkWin::maximize() {
  return with_window(window_, [&](GtkWindow* w) {
    // Recorded before the call, because ask_maximized compares the request with the state as it
    // was beforehand.
    ask_maximized(true);
    gtk_window_maximize(w);
  });
}

Result<void> GtkWin::unmaximize() {
  return with_window(window_, [&](GtkWindow* w) {
    ask_maximized(false);
    gtk_window_unmaximize(w);
  });
}

Result<void> GtkWin::minimize() {
  return with_window(window_, [&](GtkWindow* w) { gtk_window_iconify(w); });
}

Result<void> GtkWin::unminimize() {
  return with_window(window_, [&](GtkWindow* w) { gtk_window_deiconify(w); });
}

Result<void> GtkWin::show() {
  return with_window(window_, [&](GtkWindow* w) { gtk_widget_show(GTK_WIDGET(w)); });
}

Result<void> GtkWin::hide() {
  return with_window(window_, [&](GtkWindow* w) { gtk_widget_hide(GTK_WIDGET(w)); });
}

// As the close button does, but later: the caller may be in the middle of
// something the close handler touches. gtk_window_close is not used because
// it does nothing for a window that was never shown.
Result<void> GtkWin::close() {
  if (!window_) return window_not_found();
  // The waiting task must not keep the window alive. If the last owner has gone by the time it
  // runs, lock gives null and nothing happens.
  std::weak_ptr<GtkWin> weak = shared_from_this();
  runtime_.post([weak] {
    if (auto self = weak.lock()) self->request_close();
  });
  return {};
}

Result<void> GtkWin::destroy() {
  if (!window_) return window_not_found();
  // gtk_widget_destroy runs on_destroy before it returns, and that may drop the last owner; this
  // holds the object until the call is over.
  auto keep = shared_from_this();
  gtk_widget_destroy(GTK_WIDGET(window_));
  return {};
}

Result<void> GtkWin::center() {
  if (!window_) return window_not_found();
  if (on_wayland()) return fail(kWaylandNoPlacement);
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
  GdkMonitor* m = gdk ? gdk_display_get_monitor_at_window(display, gdk)
                      : gdk_display_get_primary_monitor(display);
  if (!m && gdk_display_get_n_monitors(display) > 0) m = gdk_display_get_monitor(display, 0);
  if (!m) return fail("no monitor to centre on");
  GdkRectangle work;
  gdk_monitor_get_workarea(m, &work);
  int w = 0, h = 0;
  // Measured with the frame, so that the whole window is centred and not just its content. Before
  // it is realized, the size without a frame is used.
  if (gdk) {
    GdkRectangle r;
    gdk_window_get_frame_extents(gdk, &r);
    w = r.width, h = r.height;
  } else {
    gtk_window_get_size(window_, &w, &h);
  }
  gtk_window_move(window_, work.x + (work.width - w) / 2, work.y + (work.height - h) / 2);
  return {};
}

Result<void> GtkWin::set_focus() {
  return with_window(window_, [&](GtkWindow* w) { gtk_window_present(w); });
}

Result<void> GtkWin::set_resizable(bool v) {
  return with_window(window_, [&](GtkWindow* w) { gtk_window_set_resizable(w, v); });
}

Result<void> GtkWin::set_maximizable(bool) { return unsupported("set_maximizable"); }
Result<void> GtkWin::set_minimizable(bool) { return unsupported("set_minimizable"); }

Result<void> GtkWin::set_closable(bool v) {
  return with_window(window_, [&](GtkWindow* w) { gtk_window_set_deletable(w, v); });
}

Result<void> GtkWin::set_decorations(bool v) {
  return with_window(window_, [&](GtkWindow* w) { gtk_window_set_decorated(w, v); });
}

Result<void> GtkWin::set_shadow(bool) { return unsupported("set_shadow"); }

Result<void> GtkWin::set_always_on_top(bool v) {
  // window_ is tested first so that a destroyed window gets "window not found" from with_window
  // and not the Wayland message.
  if (window_ && on_wayland()) return not_on_wayland("set_always_on_top");
  return with_window(window_, [&](GtkWindow* w) {
    always_on_top_ = v;
    gtk_window_set_keep_above(w, v);
  });
}

Result<void> GtkWin::set_always_on_bottom(bool v) {
  if (window_ && on_wayland()) return not_on_wayland("set_always_on_bottom");
  return with_window(window_, [&](GtkWindow* w) { gtk_window_set_keep_below(w, v); });
}

Result<void> GtkWin::set_fullscreen(bool v) {
  return with_window(window_, [&](GtkWindow* w) {
    if (v) {
      gtk_window_fullscreen(w);
    } else {
      gtk_window_unfullscreen(w);
    }
  });
}

Result<void> GtkWin::set_skip_taskbar(bool v) {
  if (window_ && on_wayland()) return not_on_wayland("set_skip_taskbar");
  return with_window(window_, [&](GtkWindow* w) { gtk_window_set_skip_taskbar_hint(w, v); });
}

Result<void> GtkWin::set_enabled(bool v) {
  return with_window(window_, [&](GtkWindow* w) { gtk_widget_set_sensitive(GTK_WIDGET(w), v); });
}

Result<void> GtkWin::set_focusable(bool v) {
  return with_window(window_, [&](GtkWindow* w) { gtk_window_set_accept_focus(w, v); });
}

Result<void> GtkWin::set_visible_on_all_workspaces(bool v) {
  if (window_ && on_wayland()) return not_on_wayland("set_visible_on_all_workspaces");
  return with_window(window_, [&](GtkWindow* w) {
    if (v) {
      gtk_window_stick(w);
    } else {
      gtk_window_unstick(w);
    }
  });
}

Result<void> GtkWin::set_size(SizeValue v) {
  if (!window_) return window_not_found();
  double w = v.logical ? v.width : logical(v.width);
  double h = v.logical ? v.height : logical(v.height);
  // Written as negated comparisons so that NaN is refused as well: NaN < 1 is false and would let
  // it through.
  if (!(w >= 1) || !(h >= 1)) return fail("invalid size");
  // Stored as well as applied, because inner_size answers from it until the web view has been laid
  // out.
  requested_size_ = {w, h};
  // The size given is the web view's, so 600 high with a bar of 28 makes the window's content 628
  // high.
  gtk_window_resize(window_, int(std::lround(w)), int(std::lround(h)) + bar_height());
  return {};
}

Result<void> GtkWin::set_min_size(std::optional<SizeValue> v) {
  if (!window_) return window_not_found();
  if (v) {
    min_size_ = LogicalSize{v->logical ? v->width : logical(v->width),
                            v->logical ? v->height : logical(v->height)};
  } else {
    min_size_.reset();
  }
  apply_geometry();
  return {};
}

Result<void> GtkWin::set_max_size(std::optional<SizeValue> v) {
  if (!window_) return window_not_found();
  if (v) {
    max_size_ = LogicalSize{v->logical ? v->width : logical(v->width),
                            v->logical ? v->height : logical(v->height)};
  } else {
    max_size_.reset();
  }
  apply_geometry();
  return {};
}

Result<void> GtkWin::set_position(PositionValue v) {
  if (window_ && on_wayland()) return fail(kWaylandNoPlacement);
  return with_window(window_, [&](GtkWindow* w) {
    double x = v.logical ? v.x : logical(v.x);
    double y = v.logical ? v.y : logical(v.y);
    gtk_window_move(w, int(std::lround(x)), int(std::lround(y)));
  });
}

Result<void> GtkWin::request_user_attention(std::optional<UserAttention> v) {
  if (window_ && on_wayland()) return not_on_wayland("request_user_attention");
  // GTK has a single urgency hint, so the kind of attention makes no difference: a value turns the
  // hint on and nullopt turns it off.
  return with_window(window_, [&](GtkWindow* w) { gtk_window_set_urgency_hint(w, v.has_value()); });
}

// A move or resize starts from the last press on the window; with none (a
// command from the page on its own), from where the pointer is now.
GtkWin::DragStart GtkWin::drag_start() const {
  // Button 0 means no press has been recorded. The window manager needs the button, place and time
  // of a press to take over the pointer from there.
  if (press_button_) return {int(press_button_), int(press_x_), int(press_y_), press_time_};
  double x = 0, y = 0;
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(window_)));
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (pointer) gdk_device_get_position_double(pointer, nullptr, &x, &y);
  // Stands in for a press of the primary button. If no pointer was found, the coordinates remain
  // 0, 0.
  return {1, int(x), int(y), GDK_CURRENT_TIME};
}

Result<void> GtkWin::start_dragging() {
  if (!window_) return window_not_found();
  // Taken after the check above, since drag_start uses window_ without testing it.
  const DragStart start = drag_start();
  gtk_window_begin_move_drag(window_, start.button, start.x, start.y, start.time);
  return {};
}

Result<void> GtkWin::start_resize_dragging(ResizeDirection d) {
  if (!window_) return window_not_found();
  // A starting value, so that edge is defined even if d holds something outside the cases below.
  GdkWindowEdge edge = GDK_WINDOW_EDGE_EAST;
  switch (d) {
    case ResizeDirection::East:
      edge = GDK_WINDOW_EDGE_EAST;
      break;
    case ResizeDirection::North:
      edge = GDK_WINDOW_EDGE_NORTH;
      break;
    case ResizeDirection::NorthEast:
      edge = GDK_WINDOW_EDGE_NORTH_EAST;
      break;
    case ResizeDirection::NorthWest:
      edge = GDK_WINDOW_EDGE_NORTH_WEST;
      break;
    case ResizeDirection::South:
      edge = GDK_WINDOW_EDGE_SOUTH;
      break;
    case ResizeDirection::SouthEast:
      edge = GDK_WINDOW_EDGE_SOUTH_EAST;
      break;
    case ResizeDirection::SouthWest:
      edge = GDK_WINDOW_EDGE_SOUTH_WEST;
      break;
    case ResizeDirection::West:
      edge = GDK_WINDOW_EDGE_WEST;
      break;
  }
  const DragStart start = drag_start();
  gtk_window_begin_resize_drag(window_, edge, start.button, start.x, start.y, start.time);
  return {};
}

// The web view sets its own cursor whenever the pointer moves over it, so a
// cursor set from here would not stay.
Result<void> GtkWin::set_cursor_visible(bool) { return unsupported("set_cursor_visible"); }
Result<void> GtkWin::set_cursor_icon(const std::string&) { return unsupported("set_cursor_icon"); }

Result<void> GtkWin::set_cursor_grab(bool grab) {
  if (!window_) return window_not_found();
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(window_)));
  if (!seat) return fail("no pointer to grab");
  // Releasing comes before the check for a GDK window, so it also works when the window is not
  // realized. It gives up a grab made through this window and succeeds if there was none.
  if (!grab) {
    if (grabbed_seat_) gdk_seat_ungrab(grabbed_seat_);
    grabbed_seat_ = nullptr;
    return {};
  }
  if (!gdk) return fail("the window is not shown");
  // TRUE for owner events: the application's own widgets go on getting pointer events as usual
  // during the grab.
  GdkGrabStatus status = gdk_seat_grab(seat, gdk, GDK_SEAT_CAPABILITY_POINTER, TRUE, nullptr,
                                       nullptr, nullptr, nullptr);
  if (status != GDK_GRAB_SUCCESS) return fail("the pointer could not be grabbed");
  // Recorded after success, so that a failed grab is not later released as if it had been held.
  grabbed_seat_ = seat;
  return {};
}

Result<void> GtkWin::set_cursor_position(PositionValue v) {
  if (!window_) return window_not_found();
  if (on_wayland()) return fail(kWaylandNoPointerWarp);
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
  if (!gdk) return fail("the window is not shown");
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(window_)));
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return fail("no pointer to move");
  // Relative to the content area, as the page sees its window.
  int ox = 0, oy = 0;
  // The warp takes screen coordinates, so the window's origin is added: 10, 20 in a window whose
  // origin is 100, 80 moves the pointer to 110, 100.
  gdk_window_get_origin(gdk, &ox, &oy);
  double x = v.logical ? v.x : logical(v.x);
  double y = v.logical ? v.y : logical(v.y);
  gdk_device_warp(pointer, gtk_widget_get_screen(GTK_WIDGET(window_)), ox + int(std::lround(x)),
                  oy + int(std::lround(y)));
  return {};
}

Result<void> GtkWin::set_ignore_cursor_events(bool ignore) {
  if (!window_) return window_not_found();
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
  if (!gdk) return fail("the window is not shown");
  if (ignore) {
    // An empty input region means no point of the window takes the pointer, so clicks go to
    // whatever lies beneath. GDK keeps its own copy, so the region can be freed at once. Passing
    // null instead, as below, makes the whole window take input again.
    cairo_region_t* empty = cairo_region_create();
    gdk_window_input_shape_combine_region(gdk, empty, 0, 0);
    cairo_region_destroy(empty);
  } else {
    gdk_window_input_shape_combine_region(gdk, nullptr, 0, 0);
  }
  return {};
}

Result<void> GtkWin::set_icon(uint32_t width, uint32_t height, const std::vector<uint8_t>& rgba) {
  if (window_ && on_wayland()) return not_on_wayland("set_icon");
  if (!window_) return window_not_found();
  // Checked before the pixbuf is made, because GdkPixbuf goes by the width, height and row length
  // it is told.
  if (auto ok = check_icon_rgba(width, height, rgba.size()); !ok) return ok;
  // g_bytes_new copies the pixels, so the caller's vector may go afterwards. The pixbuf holds its
  // own reference to the copy, and the window one to the pixbuf, which is why both are released
  // here.
  GBytes* bytes = g_bytes_new(rgba.data(), rgba.size());
  // Four channels of 8 bits with no padding between rows: an icon 32 wide has rows of 128 bytes.
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, int(width),
                                                int(height), int(width * 4));
  g_bytes_unref(bytes);
  gtk_window_set_icon(window_, pixbuf);
  g_object_unref(pixbuf);
  return {};
}

// GTK 3 has one appearance per process: a theme chosen for this window is
// the application's, and every window reports the change.
Result<void> GtkWin::set_theme(std::optional<Theme> theme) {
  if (!window_) return window_not_found();
  runtime_.appearance().choose(theme);
  return {};
}

Result<void> GtkWin::set_background_color(std::optional<uint32_t> rgba) {
  if (!window_) return window_not_found();
  GtkStyleContext* style = gtk_widget_get_style_context(GTK_WIDGET(window_));
  // The old colour is taken off first, so providers do not pile up on the window. With nullopt
  // this is all that happens, and the theme's background shows again.
  if (background_) {
    gtk_style_context_remove_provider(style, GTK_STYLE_PROVIDER(background_));
    g_object_unref(background_);
    background_ = nullptr;
  }
  if (!rgba) return {};
  uint32_t v = *rgba;
  // Integers only: a locale with a decimal comma would spoil a formatted double.
  unsigned milli = ((v & 0xff) * 1000 + 127) / 255;
  std::string frac = std::to_string(milli % 1000);
  // Leading zeros keep the place value: alpha 5 gives 20 thousandths, which must read 0.020 and
  // not 0.20.
  frac.insert(0, 3 - frac.size(), '0');
  // The colour is packed as red, green, blue, alpha from the highest byte down, so 0xff000080 is
  // red at about half opacity.
  std::string css = "window { background-color: rgba(" + std::to_string((v >> 24) & 0xff) + "," +
                    std::to_string((v >> 16) & 0xff) + "," + std::to_string((v >> 8) & 0xff) + "," +
                    std::to_string(milli / 1000) + "." + frac + "); }";
  background_ = gtk_css_provider_new();
  gtk_css_provider_load_from_data(background_, css.c_str(), -1, nullptr);
  // Added to this window's own style context, so other windows keep their background. background_
  // is kept because removing the provider later needs the same pointer.
  gtk_style_context_add_provider(style, GTK_STYLE_PROVIDER(background_),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  return {};
}

}  // namespace tavorin::platform::gtkbackend
