// The order in which a key press in a window reaches the page and the menu.
//
// GTK's own order runs the window's mnemonics and accelerators before the
// focused widget, so a page never saw a key that the menu binds (Control+Z,
// Control+A, F10 and the rest) and could not keep it for itself. Here the
// focused widget comes first. The web view takes every key press at once,
// asks its web process, and hands a key the page left (no preventDefault,
// nothing done by the engine) back to the toolkit, which delivers it to this
// window again; on that second pass the web view lets it through, and the
// menu gets it. A key thus acts once: in the page, or in the menu. A key the
// menu leaves as well may be one the shell binds itself (find, back, forward,
// reload: gtk_shell_keys.cpp).
//
// Quit's key is the exception: it acts before the page, so that a page that
// keeps every key, or whose web process no longer answers, cannot keep the
// user from leaving. While the page does not answer, as the engine or the
// web view's own check finds it (page_probe.h), the menu's shortcuts come
// before the page too: the page would hold them until it answers, and they
// would all act late at once; other keys still go to the page.
#include "platform/gtk/gtk_backend.h"

namespace tavorin::platform::gtkbackend {

bool is_key(GtkWidget* widget, const GdkEventKey* event, guint key, GdkModifierType mods) {
  const GdkModifierType mask = gtk_accelerator_get_default_mod_mask();
  if ((event->state & mask) != (guint(mods) & mask)) return false;
  const guint wanted = gdk_keyval_to_lower(key);
  if (gdk_keyval_to_lower(event->keyval) == wanted) return true;
  // A layout without Latin letters (Cyrillic, Greek) types another letter on
  // that key: the key that stands in its place in another layout counts too.
  const gunichar typed = gdk_keyval_to_unicode(event->keyval);
  if (typed != 0 && typed < 0x80) return false;
  GdkKeymap* keymap = gdk_keymap_get_for_display(gtk_widget_get_display(widget));
  GdkKeymapKey* keys = nullptr;
  guint* keyvals = nullptr;
  gint n = 0;
  bool found = false;
  if (gdk_keymap_get_entries_for_keycode(keymap, event->hardware_keycode, &keys, &keyvals, &n)) {
    for (gint i = 0; i < n && !found; ++i)
      found = keys[i].level == 0 && gdk_keyval_to_lower(keyvals[i]) == wanted;
    g_free(keys);
    g_free(keyvals);
  }
  return found;
}

void GtkWin::add_quit_key(GtkWidget* item, guint key, GdkModifierType mods) {
  quit_keys_.push_back({item, key, mods});
}

bool GtkWin::quit_key(GtkWidget* widget, const GdkEventKey* event) {
  for (const QuitKey& quit : quit_keys_) {
    if (is_key(widget, event, quit.key, quit.mods)) {
      // The item's own way out, as choosing it does.
      gtk_menu_item_activate(GTK_MENU_ITEM(quit.item));
      return true;
    }
  }
  return false;
}

gboolean GtkWin::on_key_press(GtkWidget* widget, GdkEventKey* event, gpointer data) {
  auto* self = static_cast<GtkWin*>(data);
  GtkWindow* window = self->window_;
  if (!window) return FALSE;
  if (self->quit_key(widget, event)) return TRUE;
  if (self->web_ && !self->web_->responsive() && gtk_window_activate_key(window, event))
    return TRUE;
  // First pass: the web view takes the key for the page. Second pass (the
  // key came back unhandled) and keys of other widgets: it falls through.
  if (gtk_window_propagate_key_event(window, event)) return TRUE;
  if (gtk_window_activate_key(window, event)) return TRUE;  // mnemonics, accelerators, F10
  if (self->shell_key(widget, event)) return TRUE;          // find, back, forward, reload
  gtk_bindings_activate_event(G_OBJECT(window), event);
  // Never on to GTK's own handler: it would hand the key to the web view
  // again, which would send it back again, without end.
  return TRUE;
}

}  // namespace tavorin::platform::gtkbackend
