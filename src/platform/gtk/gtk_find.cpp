#include "platform/gtk/gtk_find.h"

#include <algorithm>

namespace tavorin::platform::gtkbackend {

namespace {

constexpr guint32 kFindOptions =
    WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND;

GtkWidget* icon_button(const char* icon, const char* name, GCallback clicked, gpointer data) {
  GtkWidget* button = gtk_button_new_from_icon_name(icon, GTK_ICON_SIZE_BUTTON);
  gtk_widget_set_tooltip_text(button, name);
  atk_object_set_name(gtk_widget_get_accessible(button), name);
  // A click leaves the keyboard in the field, where Enter and Escape work.
  gtk_widget_set_focus_on_click(button, FALSE);
  gtk_button_set_relief(GTK_BUTTON(button), GTK_RELIEF_NONE);
  g_signal_connect(button, "clicked", clicked, data);
  return button;
}

}  // namespace

FindBar::FindBar(WebKitWebView* view, GtkBox* box)
    : view_(WEBKIT_WEB_VIEW(g_object_ref(view))),
      controller_(webkit_web_view_get_find_controller(view)) {
  bar_ = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  gtk_style_context_add_class(gtk_widget_get_style_context(bar_), "toolbar");
  AtkObject* accessible = gtk_widget_get_accessible(bar_);
  atk_object_set_role(accessible, ATK_ROLE_TOOL_BAR);
  atk_object_set_name(accessible, "Find in page");
  entry_ = gtk_search_entry_new();
  gtk_entry_set_width_chars(GTK_ENTRY(entry_), 30);
  atk_object_set_name(gtk_widget_get_accessible(entry_), "Find");
  label_ = gtk_label_new("");
  gtk_label_set_width_chars(GTK_LABEL(label_), 12);
  gtk_label_set_xalign(GTK_LABEL(label_), 0);
  buttons_[0] = icon_button("go-up-symbolic", "Previous", G_CALLBACK(on_previous), this);
  buttons_[1] = icon_button("go-down-symbolic", "Next", G_CALLBACK(on_next), this);
  buttons_[2] = icon_button("window-close-symbolic", "Close", G_CALLBACK(on_close), this);
  gtk_box_pack_start(GTK_BOX(bar_), entry_, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(bar_), buttons_[0], FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(bar_), buttons_[1], FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(bar_), label_, FALSE, FALSE, 0);
  gtk_box_pack_end(GTK_BOX(bar_), buttons_[2], FALSE, FALSE, 0);
  gtk_widget_show_all(bar_);
  gtk_widget_hide(bar_);
  gtk_widget_set_no_show_all(bar_, TRUE);
  // First in the box's list of widgets packed from the end: below the web view.
  gtk_box_pack_end(box, bar_, FALSE, FALSE, 0);
  gtk_box_reorder_child(box, bar_, 0);

  g_signal_connect(entry_, "changed", G_CALLBACK(on_changed), this);
  // On the field ahead of its own keys (Enter, Escape), and on the bar for
  // a button the keyboard reached with Tab.
  g_signal_connect(entry_, "key-press-event", G_CALLBACK(on_key), this);
  g_signal_connect(bar_, "key-press-event", G_CALLBACK(on_key), this);
  g_signal_connect(controller_, "found-text", G_CALLBACK(on_found), this);
  g_signal_connect(controller_, "failed-to-find-text", G_CALLBACK(on_not_found), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_process_ended), this);
}

FindBar::~FindBar() {
  g_signal_handlers_disconnect_by_data(controller_, this);
  g_signal_handlers_disconnect_by_data(view_, this);
  g_signal_handlers_disconnect_by_data(entry_, this);
  g_signal_handlers_disconnect_by_data(bar_, this);
  for (GtkWidget* button : buttons_) g_signal_handlers_disconnect_by_data(button, this);
  g_object_unref(view_);
}

bool FindBar::is_open() const { return gtk_widget_get_visible(bar_); }

void FindBar::open() {
  gtk_widget_show(bar_);
  gtk_widget_grab_focus(entry_);
  // A text kept from before is selected, so that typing replaces it; it is
  // looked for again on Enter. Looking for it now would move the page's
  // selection, and under X11 the page's selection takes the field's.
  gtk_editable_select_region(GTK_EDITABLE(entry_), 0, -1);
}

void FindBar::close() {
  if (!is_open()) return;
  GtkWidget* top = gtk_widget_get_toplevel(bar_);
  GtkWidget* focus = GTK_IS_WINDOW(top) ? gtk_window_get_focus(GTK_WINDOW(top)) : nullptr;
  const bool had_keyboard = focus && (focus == bar_ || gtk_widget_is_ancestor(focus, bar_));
  webkit_find_controller_search_finish(controller_);
  count_.reset();
  show_count();
  gtk_widget_hide(bar_);
  if (had_keyboard) gtk_widget_grab_focus(GTK_WIDGET(view_));
}

void FindBar::search() {
  const char* text = gtk_entry_get_text(GTK_ENTRY(entry_));
  const bool empty = !text || !*text;
  count_.restart(empty);
  if (empty) {
    webkit_find_controller_search_finish(controller_);
  } else {
    // The engine looks from the page's selection on, and a match found is
    // selected: without one, a new text is looked for from the top, and its
    // first match is the first. (Its own count would clear the highlight:
    // the search's answer counts.)
    webkit_web_view_execute_editing_command(view_, "Unselect");
    webkit_find_controller_search(controller_, text, kFindOptions, kMaxFindMatches);
  }
  show_count();
}

void FindBar::step(bool forward) {
  if (!count_.step(forward)) {
    // Nothing to step through: the text kept from before, or one that found
    // nothing on a page that may have changed since, is looked for again.
    if (gtk_entry_get_text_length(GTK_ENTRY(entry_)) > 0) search();
    return;
  }
  if (forward) {
    webkit_find_controller_search_next(controller_);
  } else {
    webkit_find_controller_search_previous(controller_);
  }
  show_count();
}

void FindBar::show_count() {
  const std::string label = count_.label();
  gtk_label_set_text(GTK_LABEL(label_), label.c_str());
  GtkStyleContext* style = gtk_widget_get_style_context(entry_);
  if (label == "No matches") {
    gtk_style_context_add_class(style, GTK_STYLE_CLASS_ERROR);
  } else {
    gtk_style_context_remove_class(style, GTK_STYLE_CLASS_ERROR);
  }
}

void FindBar::on_changed(GtkEditable*, gpointer data) { static_cast<FindBar*>(data)->search(); }

gboolean FindBar::on_key(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto* self = static_cast<FindBar*>(data);
  const guint mods = event->state & gtk_accelerator_get_default_mod_mask();
  if (mods != 0 && mods != GDK_SHIFT_MASK) return FALSE;
  const bool back = mods == GDK_SHIFT_MASK;
  switch (event->keyval) {
    case GDK_KEY_Escape:
      if (back) return FALSE;
      self->close();
      return TRUE;
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter:
    case GDK_KEY_F3:
      self->step(!back);
      return TRUE;
    default:
      return FALSE;
  }
}

void FindBar::on_next(GtkButton*, gpointer data) { static_cast<FindBar*>(data)->step(true); }
void FindBar::on_previous(GtkButton*, gpointer data) { static_cast<FindBar*>(data)->step(false); }
void FindBar::on_close(GtkButton*, gpointer data) { static_cast<FindBar*>(data)->close(); }

void FindBar::on_found(WebKitFindController*, guint matches, gpointer data) {
  auto* self = static_cast<FindBar*>(data);
  // G_MAXUINT for more than it was asked to count.
  self->count_.found(std::max(matches, 1u));
  self->show_count();
}

void FindBar::on_not_found(WebKitFindController*, gpointer data) {
  auto* self = static_cast<FindBar*>(data);
  self->count_.found(0);
  self->show_count();
}

// What was found was in the document that went; the answers still owed for
// it are the old document's.
void FindBar::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  auto* self = static_cast<FindBar*>(data);
  self->close();
  self->count_.reset();
}

void FindBar::on_process_ended(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
  auto* self = static_cast<FindBar*>(data);
  self->close();
  self->count_.reset();
}

}  // namespace tavorin::platform::gtkbackend
