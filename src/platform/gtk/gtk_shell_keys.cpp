// The keys the shell binds itself, for what the page and the menus leave:
// the find bar, and going back, forward and reloading in the web view's
// history as a browser's keys and mouse buttons do. They are bindings, not
// menu items: the menu stays as it is.
#include "platform/gtk/gtk_backend.h"
#include "platform/gtk/gtk_find.h"

namespace tavorin::platform::gtkbackend {

namespace {

enum class Go { None, Back, Forward, Reload, ReloadFromServer };

Go navigation_of(GtkWidget* widget, const GdkEventKey* event) {
  const auto key = [&](guint keyval, guint mods) {
    return is_key(widget, event, keyval, GdkModifierType(mods));
  };
  // The keyboard's own browser keys, whatever is held with them.
  switch (event->keyval) {
    case GDK_KEY_Back:
      return Go::Back;
    case GDK_KEY_Forward:
      return Go::Forward;
    case GDK_KEY_Reload:
    case GDK_KEY_Refresh:
      return Go::Reload;
    default:
      break;
  }
  if (key(GDK_KEY_Left, GDK_MOD1_MASK) || key(GDK_KEY_KP_Left, GDK_MOD1_MASK)) return Go::Back;
  if (key(GDK_KEY_Right, GDK_MOD1_MASK) || key(GDK_KEY_KP_Right, GDK_MOD1_MASK)) return Go::Forward;
  if (key(GDK_KEY_F5, 0) || key(GDK_KEY_r, GDK_CONTROL_MASK)) return Go::Reload;
  if (key(GDK_KEY_F5, GDK_SHIFT_MASK) || key(GDK_KEY_r, GDK_CONTROL_MASK | GDK_SHIFT_MASK))
    return Go::ReloadFromServer;
  return Go::None;
}

// On the shell's own page for a failed load too: the web view keeps the
// failed URL, so Back goes to the page before it and a reload tries it again.
bool go(WebKitWebView* view, Go where) {
  switch (where) {
    case Go::Back:
      webkit_web_view_go_back(view);
      return true;
    case Go::Forward:
      webkit_web_view_go_forward(view);
      return true;
    case Go::Reload:
      webkit_web_view_reload(view);
      return true;
    case Go::ReloadFromServer:
      webkit_web_view_reload_bypass_cache(view);
      return true;
    case Go::None:
      break;
  }
  return false;
}

}  // namespace

// Made when first opened: most windows never look for text, and its widgets
// and icons would otherwise be built on the way to the first page.
FindBar& GtkWin::find_bar() {
  if (!find_) find_ = std::make_unique<FindBar>(web_->view(), GTK_BOX(box_));
  return *find_;
}

bool GtkWin::shell_key(GtkWidget* widget, const GdkEventKey* event) {
  if (!box_ || !web_) return false;
  if (is_key(widget, event, GDK_KEY_f, GDK_CONTROL_MASK)) {
    find_bar().open();
    return true;
  }
  const bool f3 = is_key(widget, event, GDK_KEY_F3, GdkModifierType(0));
  if (f3 || is_key(widget, event, GDK_KEY_F3, GDK_SHIFT_MASK)) {
    FindBar& find = find_bar();
    if (find.is_open()) {
      find.step(f3);
    } else {
      find.open();
    }
    return true;
  }
  const Go where = navigation_of(widget, event);
  // Alt+Left and Alt+Right that the page had: its script asks for the step
  // (gtk_webview.cpp), once it knows the page left the key.
  const bool alt_arrow = (where == Go::Back || where == Go::Forward) &&
                         event->keyval != GDK_KEY_Back && event->keyval != GDK_KEY_Forward;
  if (alt_arrow && gtk_window_get_focus(window_) == GTK_WIDGET(web_->view())) return true;
  return go(web_->view(), where);
}

bool GtkWin::navigation_button(const GdkEventButton* event) {
  if (event->type != GDK_BUTTON_PRESS || !web_) return false;
  // X11 and Wayland alike number the side buttons 8 (back) and 9 (forward).
  if (event->button == 8) return go(web_->view(), Go::Back);
  if (event->button == 9) return go(web_->view(), Go::Forward);
  return false;
}

}  // namespace tavorin::platform::gtkbackend
