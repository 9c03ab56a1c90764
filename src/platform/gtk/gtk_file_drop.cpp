// Files dragged onto the window: taken from the web view and reported to
// the application as drag events with their paths.
#include <string>
#include <utility>
#include <vector>

#include "platform/gtk/gtk_backend.h"

namespace tavorin::platform::gtkbackend {

// Drags of files. GTK emits drag-leave just before drag-drop, so a leave is
// only reported once the loop comes round without a drop.

namespace {

GdkAtom file_target(GtkWidget* widget, GdkDragContext* context) {
  static GtkTargetEntry entry{const_cast<gchar*>("text/uri-list"), 0, 0};
  GtkTargetList* list = gtk_target_list_new(&entry, 1);
  GdkAtom atom = gtk_drag_dest_find_target(widget, context, list);
  gtk_target_list_unref(list);
  return atom;
}

// Whatever the file name in it, a file: URI names a file: a drag that holds
// one is never the page's.
bool is_file_uri(const char* uri) {
  gchar* scheme = g_uri_parse_scheme(uri);
  const bool file = scheme && g_ascii_strcasecmp(scheme, "file") == 0;
  g_free(scheme);
  return file;
}

bool holds_file_uri(GtkSelectionData* selection) {
  bool found = false;
  if (gchar** uris = gtk_selection_data_get_uris(selection)) {
    for (gchar** u = uris; *u && !found; ++u) found = is_file_uri(*u);
    g_strfreev(uris);
  }
  return found;
}

}  // namespace

void GtkWin::end_drag() { drag_files_ = drag_entered_ = dropping_ = false; }

void GtkWin::set_page_drag(GdkDragContext* context) {
  if (context) g_object_ref(context);
  if (page_drag_) g_object_unref(page_drag_);
  page_drag_ = context;
}

CursorPosition GtkWin::drag_point(gint x, gint y) const {
  double s = scale_factor();
  return {x * s, y * s};
}

void GtkWin::emit_drag(DragEvent::Kind kind, std::vector<std::string> paths) {
  DragEvent event;
  event.kind = kind;
  event.paths = std::move(paths);
  if (kind != DragEvent::Kind::Leave) event.position = drag_position_;
  auto& events = runtime_.events();
  if (events.on_drag) events.on_drag(label_, event);
}

gboolean GtkWin::on_drag_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y,
                                guint time, gpointer data) {
  auto* self = static_cast<GtkWin*>(data);
  if (self->leave_source_) {  // it came back before the leave went out
    g_source_remove(self->leave_source_);
    self->leave_source_ = 0;
  }
  if (context == self->page_drag_) return FALSE;
  if (!self->drag_files_) {
    // A drag that a page started (a link, an image) offers URIs too; it
    // stays the page's own.
    GtkWidget* source = gtk_drag_get_source_widget(context);
    if (source && WEBKIT_IS_WEB_VIEW(source)) return FALSE;
    GdkAtom target = file_target(widget, context);
    if (target == GDK_NONE) return FALSE;  // not files: the page's own drag
    self->drag_files_ = true;
    self->drag_entered_ = false;
    self->dropping_ = false;
    self->drag_position_ = self->drag_point(x, y);
    gtk_drag_get_data(widget, context, target, time);  // enter waits for the paths
  } else {
    self->drag_position_ = self->drag_point(x, y);
    if (self->drag_entered_) self->emit_drag(DragEvent::Kind::Over);
  }
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  return TRUE;
}

gboolean GtkWin::on_drag_left(gpointer data) {
  auto* self = static_cast<GtkWin*>(data);
  self->leave_source_ = 0;
  bool entered = self->drag_entered_;
  self->end_drag();
  if (entered) self->emit_drag(DragEvent::Kind::Leave);
  return G_SOURCE_REMOVE;
}

void GtkWin::on_drag_leave(GtkWidget*, GdkDragContext* context, guint, gpointer data) {
  auto* self = static_cast<GtkWin*>(data);
  // GTK leaves just before it drops: the page's drop still comes.
  if (context == self->page_drag_) return;
  if (!self->drag_files_ || self->leave_source_) return;
  self->leave_source_ = g_idle_add(on_drag_left, self);
}

gboolean GtkWin::on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y,
                              guint time, gpointer data) {
  auto* self = static_cast<GtkWin*>(data);
  if (context == self->page_drag_) self->set_page_drag(nullptr);
  if (!self->drag_files_) return FALSE;
  if (self->leave_source_) {
    g_source_remove(self->leave_source_);
    self->leave_source_ = 0;
  }
  GdkAtom target = file_target(widget, context);
  if (target == GDK_NONE) {
    gtk_drag_finish(context, FALSE, FALSE, time);
    self->end_drag();
    return TRUE;
  }
  self->dropping_ = true;
  self->drag_position_ = self->drag_point(x, y);
  gtk_drag_get_data(widget, context, target, time);
  return TRUE;
}

void GtkWin::on_drag_data(GtkWidget* widget, GdkDragContext* context, gint, gint,
                          GtkSelectionData* selection, guint, guint time, gpointer data) {
  auto* self = static_cast<GtkWin*>(data);
  if (context == self->page_drag_) {
    // The source answers each request anew, and may name files this time:
    // the page then gets nothing rather than them.
    if (holds_file_uri(selection))
      gtk_selection_data_set(selection, gtk_selection_data_get_data_type(selection), 8, nullptr, 0);
    return;
  }
  if (!self->drag_files_) return;
  g_signal_stop_emission_by_name(widget, "drag-data-received");  // not for the page
  std::vector<std::string> paths;
  bool any_uri = false, any_file = false;
  if (gchar** uris = gtk_selection_data_get_uris(selection)) {
    for (gchar** u = uris; *u; ++u) {
      any_uri = true;
      any_file = any_file || is_file_uri(*u);
      if (gchar* path = g_filename_from_uri(*u, nullptr, nullptr)) {
        // The page is given texts: a name that is not UTF-8 could only reach
        // it changed, and a changed path names no file. It is left out.
        if (g_utf8_validate(path, -1, nullptr)) paths.emplace_back(path);
        g_free(path);
      }
    }
    g_strfreev(uris);
  }
  if (!self->drag_entered_ && any_uri && !any_file) {
    // URIs, and no file among them: from here on the page's own drag. One
    // dropped before its URIs were known is dropped for no one.
    const bool dropped = self->dropping_;
    self->end_drag();
    if (dropped) {
      gtk_drag_finish(context, FALSE, FALSE, time);
    } else {
      self->set_page_drag(context);
    }
    return;
  }
  if (self->dropping_) {
    gtk_drag_finish(context, TRUE, FALSE, time);
    self->end_drag();
    self->emit_drag(DragEvent::Kind::Drop, std::move(paths));
    return;
  }
  if (!self->drag_entered_) {
    self->drag_entered_ = true;
    self->emit_drag(DragEvent::Kind::Enter, std::move(paths));
  }
}

}  // namespace tavorin::platform::gtkbackend
