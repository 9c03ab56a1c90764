// Menus on GTK: the menu bar above a window's web view, context menus over
// it, accelerators, the About dialog and the actions of predefined items.
#include <algorithm>
#include <cmath>
#include <map>

#include "platform/gtk/gtk_backend.h"

namespace tavorin::platform::gtkbackend {

namespace {

// "&" marks a mnemonic and "&&" is a literal "&"; GTK marks with "_".
std::string gtk_mnemonic(const std::string& text) {
  // A doubled "&" is taken as a pair, so reading goes from left to right: "Cut && &Paste_all"
  // becomes "Cut & _Paste__all", and "&&&Open" becomes "&_Open".
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '&') {
      // The length is checked before looking ahead; a single "&" at the very end has no partner
      // and becomes "_" like any other marker.
      if (i + 1 < text.size() && text[i + 1] == '&') {
        out += '&';
        ++i;
      } else {
        out += '_';
      }
    } else if (c == '_') {
      // GTK would take a single underscore as the mnemonic marker; doubled, it is drawn as one.
      out += "__";
    } else {
      out += c;
    }
  }
  return out;
}

// The X keysym names of the key codes an accelerator can name.
guint keyval_of(const std::string& code) {
  // Built once, on the first call. It holds the codes that follow no pattern; letters, digits and
  // function keys are worked out below without it.
  static const std::map<std::string, const char*> names = {
      {"Backquote", "grave"},
      {"Minus", "minus"},
      {"Equal", "equal"},
      {"BracketLeft", "bracketleft"},
      {"BracketRight", "bracketright"},
      {"Backslash", "backslash"},
      {"Semicolon", "semicolon"},
      {"Quote", "apostrophe"},
      {"Comma", "comma"},
      {"Period", "period"},
      {"Slash", "slash"},
      {"NumpadAdd", "KP_Add"},
      {"NumpadSubtract", "KP_Subtract"},
      {"NumpadMultiply", "KP_Multiply"},
      {"NumpadStar", "KP_Multiply"},
      {"NumpadDivide", "KP_Divide"},
      {"NumpadDecimal", "KP_Decimal"},
      {"NumpadComma", "KP_Separator"},
      {"NumpadEqual", "KP_Equal"},
      {"NumpadHash", "numbersign"},
      {"NumpadParenLeft", "parenleft"},
      {"NumpadParenRight", "parenright"},
      {"Space", "space"},
      {"IntlYen", "yen"},
      {"Tab", "Tab"},
      {"Enter", "Return"},
      {"NumpadEnter", "KP_Enter"},
      {"Backspace", "BackSpace"},
      {"NumpadBackspace", "BackSpace"},
      {"Delete", "Delete"},
      {"Escape", "Escape"},
      {"ArrowUp", "Up"},
      {"ArrowDown", "Down"},
      {"ArrowLeft", "Left"},
      {"ArrowRight", "Right"},
      {"Insert", "Insert"},
      {"Home", "Home"},
      {"End", "End"},
      {"PageUp", "Page_Up"},
      {"PageDown", "Page_Down"},
      {"PrintScreen", "Print"},
      {"ScrollLock", "Scroll_Lock"},
      {"Pause", "Pause"},
      {"ContextMenu", "Menu"},
      {"Select", "Select"},
      {"Undo", "Undo"},
      {"Find", "Find"},
      {"Help", "Help"},
  };
  // The lower-case letter is the key's value, with Shift kept apart in the modifiers: "KeyC" gives
  // 67 - 65 + 97 = 99, which is "c".
  if (code.size() == 4 && code.starts_with("Key"))
    return gdk_unicode_to_keyval(code[3] - 'A' + 'a');
  if (code.size() == 6 && code.starts_with("Digit")) return GDK_KEY_0 + guint(code[5] - '0');
  // The length and the digit test let only "Numpad0" to "Numpad9" through; names such as
  // "NumpadAdd" go on to the table.
  if (code.size() == 7 && code.starts_with("Numpad") && std::isdigit((unsigned char)code[6]))
    return GDK_KEY_KP_0 + guint(code[6] - '0');
  // The digits are tested because "Find" starts with an F too and belongs to the table.
  if (code.size() >= 2 && code[0] == 'F' && std::all_of(code.begin() + 1, code.end(), ::isdigit)) {
    int n = std::stoi(code.substr(1));
    // The keysyms F1 to F35 follow one another, so "F12" is F1 plus 11. A number outside that
    // range, such as "F36", is not in the table either and ends as 0.
    if (n >= 1 && n <= 35) return GDK_KEY_F1 + guint(n - 1);
  }
  // 0 stands for a code with no key here; build_item then makes the item without a shortcut.
  auto it = names.find(code);
  return it == names.end() ? 0 : gdk_keyval_from_name(it->second);
}

// Returns a new reference that the caller must drop, or null when the size and the number of bytes
// do not pass the check. Callers treat null as having no picture.
GdkPixbuf* pixbuf_of(uint32_t width, uint32_t height, const std::vector<uint8_t>& rgba) {
  if (!check_icon_rgba(width, height, rgba.size())) return nullptr;
  // The bytes are copied, so the picture does not depend on the caller's vector. The pixbuf keeps
  // its own reference to the copy, and ours is dropped below. A row is four bytes a pixel with no
  // padding: 32 pixels take 128 bytes.
  GBytes* bytes = g_bytes_new(rgba.data(), rgba.size());
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, int(width),
                                                int(height), int(width * 4));
  g_bytes_unref(bytes);
  return pixbuf;
}

// What an item widget needs when it is chosen.
struct ItemData {
  GtkRuntime* runtime;
  // Weak, because the window's own menu holds this data: a strong pointer would let the window
  // keep itself alive through its menu. Each use has to lock it and cope with a window that is
  // gone.
  std::weak_ptr<GtkWin> window;
  MenuEntry entry;  // without its children
};

gboolean on_about_link(GtkAboutDialog*, gchar* uri, gpointer data) {
  auto* runtime = static_cast<GtkRuntime*>(data);
  // Nothing starts once the user has asked to leave.
  if (!runtime->exit_fired() && runtime->events().on_about_link)
    runtime->events().on_about_link(uri);
  return TRUE;  // never GTK's own handler, which would open any URI at all
}

}  // namespace

void GtkWin::show_about(const AboutDialog& about) {
  // A window has one About dialog at most; asking again replaces the open one with the new
  // contents.
  if (about_) gtk_widget_destroy(about_);
  GtkWidget* dialog = gtk_about_dialog_new();
  GtkAboutDialog* d = GTK_ABOUT_DIALOG(dialog);
  if (about.name) gtk_about_dialog_set_program_name(d, about.name->c_str());
  // Both versions go into one line: "2.1" with the short version "21" shows as "2.1 (21)". With
  // only one of them, that one stands alone, and with neither the line is not set.
  std::string version = about.version.value_or("");
  if (about.short_version)
    version += version.empty() ? *about.short_version : " (" + *about.short_version + ")";
  if (!version.empty()) gtk_about_dialog_set_version(d, version.c_str());
  if (about.copyright) gtk_about_dialog_set_copyright(d, about.copyright->c_str());
  if (about.comments) gtk_about_dialog_set_comments(d, about.comments->c_str());
  if (about.license) gtk_about_dialog_set_license(d, about.license->c_str());
  if (about.website) gtk_about_dialog_set_website(d, about.website->c_str());
  if (about.website_label) gtk_about_dialog_set_website_label(d, about.website_label->c_str());
  if (!about.authors.empty()) {
    // GTK wants a null-terminated array of C strings and copies it, so pointers into the strings
    // of the caller are enough for the length of the call.
    std::vector<const char*> authors;
    for (auto& a : about.authors) authors.push_back(a.c_str());
    authors.push_back(nullptr);
    gtk_about_dialog_set_authors(d, authors.data());
  }
  if (about.credits) {
    const char* people[] = {about.credits->c_str(), nullptr};
    gtk_about_dialog_add_credit_section(d, "Credits", people);
  }
  if (GdkPixbuf* logo = pixbuf_of(about.icon_width, about.icon_height, about.icon_rgba)) {
    // The dialog takes a reference of its own, so the one from pixbuf_of is dropped right after.
    gtk_about_dialog_set_logo(d, logo);
    g_object_unref(logo);
  }
  if (window_) gtk_window_set_transient_for(GTK_WINDOW(dialog), window_);
  g_signal_connect(dialog, "activate-link", G_CALLBACK(on_about_link), &runtime_);
  // Quit's key quits from the dialog too, as from any window of the application.
  g_signal_connect(dialog, "key-press-event",
                   G_CALLBACK(+[](GtkWidget* widget, GdkEventKey* event, gpointer self) {
                     return gboolean(static_cast<GtkWin*>(self)->quit_key(widget, event));
                   }),
                   this);
  // Whatever the response, the dialog goes; it is passed to gtk_widget_destroy as the signal's
  // first argument.
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  about_ = dialog;
  // GLib sets about_ to null when the dialog is finalized, so that the next show_about does not
  // destroy a widget that the user has already closed.
  g_object_add_weak_pointer(G_OBJECT(dialog), reinterpret_cast<gpointer*>(&about_));
  // Not show_all: the dialog keeps the parts it has nothing for hidden.
  gtk_window_present(GTK_WINDOW(dialog));
}

namespace {

// Sends a choice one of three ways: an item without a predefined action becomes a menu event, Quit
// goes to the runtime, and the other actions go to the window's perform.
void on_item_activate(GtkMenuItem* item, gpointer data) {
  auto* d = static_cast<ItemData*>(data);
  // The lock is held to the end of the call, so the window object stays alive while perform runs,
  // even for an action that closes it.
  auto window = d->window.lock();
  const MenuEntry& e = d->entry;
  switch (e.action) {
    case MenuAction::None: {
      // GTK toggles a check item before this handler runs, so the state read here is the new one.
      if (e.type == MenuEntry::Type::Check && e.on_toggled)
        e.on_toggled(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item)));
      // The task takes the runtime and a copy of the id, not the item's data: the menu may be
      // rebuilt, and the data deleted with it, before the task runs.
      GtkRuntime* runtime = d->runtime;
      // The forwarder: the choice reaches the application as a menu event.
      runtime->post([runtime, id = e.id] {
        if (runtime->events().on_menu_event) runtime->events().on_menu_event(id);
      });
      return;
    }
    // Needs no window of its own, since the runtime asks the pages of all live windows; it works
    // even when the item's window has gone.
    case MenuAction::Quit:
      d->runtime->quit_asking_pages();
      return;
    case MenuAction::Unavailable:
      return;
    default:
      break;
  }
  if (window) window->perform(e);
}

// Declared ahead because the two builders call each other: a menu builds its items, and a submenu
// item builds a menu.
GtkWidget* build_item(GtkRuntime& runtime, const std::shared_ptr<GtkWin>& window,
                      const MenuEntry& e, GtkAccelGroup* accel);

// Fills the given menu bar or menu in the order of the entries and returns it. A null accelerator
// group, as a context menu passes, is handed down to every level.
GtkWidget* build_menu(GtkRuntime& runtime, const std::shared_ptr<GtkWin>& window,
                      const MenuBar& entries, GtkAccelGroup* accel, GtkWidget* shell) {
  for (const auto& e : entries)
    gtk_menu_shell_append(GTK_MENU_SHELL(shell), build_item(runtime, window, e, accel));
  return shell;
}

// The windows menu's list, made afresh each time the menu opens, so that it
// shows the windows and titles of that moment.
constexpr const char* kWindowListItem = "tavorin-window-list";

void list_windows(GtkWidget* menu, gpointer data) {
  auto* runtime = static_cast<GtkRuntime*>(data);
  GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
  // The list is GTK's copy of the children, so items can be destroyed while it is walked. Only
  // marked ones go; the entries from the application stay.
  for (GList* c = children; c; c = c->next)
    if (g_object_get_data(G_OBJECT(c->data), kWindowListItem))
      gtk_widget_destroy(GTK_WIDGET(c->data));
  g_list_free(children);
  bool first = true;
  for (const auto& w : runtime->windows()) {
    if (!w->alive() || !w->is_visible()) continue;
    // The separator comes with the first window listed, so a menu with no visible window does not
    // end in a stray line.
    if (first) {
      GtkWidget* separator = gtk_separator_menu_item_new();
      g_object_set_data(G_OBJECT(separator), kWindowListItem, GINT_TO_POINTER(1));
      gtk_widget_show(separator);
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), separator);
      first = false;
    }
    const char* title = gtk_window_get_title(w->gtk_window());
    GtkWidget* item = gtk_check_menu_item_new_with_label(title ? title : "");
    gtk_check_menu_item_set_draw_as_radio(GTK_CHECK_MENU_ITEM(item), TRUE);
    // Set before the handler below is connected: changing the state emits "activate", which would
    // otherwise bring the active window to the front just because the menu opened.
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item),
                                   gtk_window_is_active(w->gtk_window()));
    g_object_set_data(G_OBJECT(item), kWindowListItem, GINT_TO_POINTER(1));
    // The handler owns a weak pointer on the heap, deleted when the item is destroyed. A window
    // closed while the menu is open is then simply not presented.
    g_signal_connect_data(
        item, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer p) {
          if (auto win = static_cast<std::weak_ptr<GtkWin>*>(p)->lock(); win && win->alive())
            gtk_window_present(win->gtk_window());
        }),
        new std::weak_ptr<GtkWin>(w),
        [](gpointer p, GClosure*) { delete static_cast<std::weak_ptr<GtkWin>*>(p); },
        GConnectFlags(0));
    gtk_widget_show(item);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  }
}

GtkWidget* build_item(GtkRuntime& runtime, const std::shared_ptr<GtkWin>& window,
                      const MenuEntry& e, GtkAccelGroup* accel) {
  using T = MenuEntry::Type;
  // A separator has no label, data or handler, so it leaves before any of these are made.
  if (e.type == T::Separator) return gtk_separator_menu_item_new();
  GtkWidget* item = e.type == T::Check ? gtk_check_menu_item_new() : gtk_menu_item_new();
  GtkWidget* label = gtk_accel_label_new("");
  gtk_label_set_text_with_mnemonic(GTK_LABEL(label), gtk_mnemonic(e.text).c_str());
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  // The label draws the shortcut of the widget named here, so the accelerator added to the item
  // further down appears without being set as text.
  gtk_accel_label_set_accel_widget(GTK_ACCEL_LABEL(label), item);
  GtkWidget* image = nullptr;
  if (e.image) {
    // An icon name wins over pixels. Pixels that pixbuf_of refuses leave the item with its label
    // alone.
    if (!e.image->icon_name.empty()) {
      image = gtk_image_new_from_icon_name(e.image->icon_name.c_str(), GTK_ICON_SIZE_MENU);
    } else if (GdkPixbuf* pixbuf = pixbuf_of(e.image->width, e.image->height, e.image->rgba)) {
      int size = 16;
      GdkPixbuf* scaled = gdk_pixbuf_scale_simple(pixbuf, size, size, GDK_INTERP_BILINEAR);
      image = gtk_image_new_from_pixbuf(scaled);
      g_object_unref(scaled);
      g_object_unref(pixbuf);
    }
  }
  if (image) {
    // A menu item holds a single child, so picture and label have to share a box.
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    gtk_container_add(GTK_CONTAINER(box), image);
    gtk_box_pack_end(GTK_BOX(box), label, TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(item), box);
  } else {
    gtk_container_add(GTK_CONTAINER(item), label);
  }
  gtk_widget_set_sensitive(item, e.enabled);
  // Done before on_item_activate is connected: setting the check emits "activate", and building
  // the menu would otherwise report a choice that nobody made.
  if (e.type == T::Check) gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), e.checked);

  // A submenu item only opens its menu: it gets no shortcut, no item data and no activate handler.
  if (e.type == T::Submenu) {
    GtkWidget* sub = gtk_menu_new();
    gtk_menu_set_accel_group(GTK_MENU(sub), accel);
    build_menu(runtime, window, e.children, accel, sub);
    if (e.lists_windows) g_signal_connect(sub, "show", G_CALLBACK(list_windows), &runtime);
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), sub);
  } else {
    // Without an accelerator group the shortcut is skipped as a whole, Quit's key included.
    if (e.shortcut && accel) {
      GdkModifierType mods = GdkModifierType(0);
      if (e.shortcut->control) mods = GdkModifierType(mods | GDK_CONTROL_MASK);
      if (e.shortcut->alt) mods = GdkModifierType(mods | GDK_MOD1_MASK);
      if (e.shortcut->shift) mods = GdkModifierType(mods | GDK_SHIFT_MASK);
      if (e.shortcut->super) mods = GdkModifierType(mods | GDK_SUPER_MASK);
      if (guint key = keyval_of(e.shortcut->code)) {
        gtk_widget_add_accelerator(item, "activate", accel, key, mods, GTK_ACCEL_VISIBLE);
        // Quit's key is the one that does not wait for the page.
        if (e.action == MenuAction::Quit && e.enabled) window->add_quit_key(item, key, mods);
      }
    }
    // The entry is copied because the menu description may be replaced or gone while the widget
    // still lives. The signal connection owns the copy and deletes it with the item.
    auto* data = new ItemData{&runtime, window, e};
    data->entry.children.clear();
    g_signal_connect_data(
        item, "activate", G_CALLBACK(on_item_activate), data,
        [](gpointer p, GClosure*) { delete static_cast<ItemData*>(p); }, G_CONNECT_AFTER);
  }
  gtk_widget_show_all(item);
  return item;
}

}  // namespace

// Takes the old bar down completely before building the new one, so a change of menu never leaves
// old keys bound. Null removes the bar and leaves the window without one.
void GtkWin::show_menu(const MenuBar* bar) {
  if (!window_) return;
  if (bar_) {
    gtk_widget_destroy(bar_);
    bar_ = nullptr;
  }
  if (accel_) {
    gtk_window_remove_accel_group(window_, accel_);
    // This is the reference from gtk_accel_group_new; the window's own went with the removal
    // above.
    g_object_unref(accel_);
    accel_ = nullptr;
  }
  // These entries point at items of the bar just destroyed. They must be cleared before build_menu
  // runs, which adds the new bar's quit keys.
  quit_keys_.clear();
  if (!bar) return;
  accel_ = gtk_accel_group_new();
  gtk_window_add_accel_group(window_, accel_);
  bar_ = build_menu(runtime_, shared_from_this(), *bar, accel_, gtk_menu_bar_new());
  gtk_box_pack_start(GTK_BOX(box_), bar_, FALSE, FALSE, 0);
  gtk_widget_show_all(bar_);
}

int GtkWin::bar_height() const {
  if (!bar_) return 0;
  int natural = 0;
  // The height the bar asks for, not the one it was given, so it does not depend on the window
  // having been laid out.
  gtk_widget_get_preferred_height(bar_, nullptr, &natural);
  return natural;
}

void GtkWin::refresh_menu() {
  // A window's own menu comes before the application's, even when it has no entries; only an unset
  // one falls back.
  if (own_menu_) {
    show_menu(&*own_menu_);
  } else {
    show_menu(runtime_.application_menu() ? &*runtime_.application_menu() : nullptr);
  }
}

Result<void> GtkWin::set_window_menu(std::optional<MenuBar> menu) {
  if (!window_) return window_not_found();
  own_menu_ = std::move(menu);
  refresh_menu();
  return {};
}

// Returns once the menu is asked to appear, without waiting for a choice; that arrives later
// through on_item_activate.
Result<void> GtkWin::popup_menu(MenuBar items, std::optional<PositionValue> at) {
  if (!window_) return window_not_found();
  GtkWidget* menu = gtk_menu_new();
  // A context menu's shortcuts are shown, not bound: the bar owns the keys.
  build_menu(runtime_, shared_from_this(), items, nullptr, menu);
  GtkWidget* view = GTK_WIDGET(web_->view());
  gtk_menu_attach_to_widget(GTK_MENU(menu), view, nullptr);
  // Gone once it closes; after the chosen item has run. The idle holds the
  // menu: the web view it is attached to may go first (an item that closes
  // the window), taking the menu with it.
  g_signal_connect(menu, "deactivate", G_CALLBACK(+[](GtkMenuShell* shell, gpointer) {
                     // The mark lets a menu that deactivates more than once schedule its end only
                     // once.
                     if (g_object_get_data(G_OBJECT(shell), "tavorin-closing")) return;
                     g_object_set_data(G_OBJECT(shell), "tavorin-closing", GINT_TO_POINTER(1));
                     g_idle_add_full(
                         G_PRIORITY_DEFAULT_IDLE,
                         [](gpointer m) {
                           gtk_widget_destroy(GTK_WIDGET(m));
                           return G_SOURCE_REMOVE;
                         },
                         g_object_ref(shell), g_object_unref);
                   }),
                   nullptr);
  gtk_widget_show_all(menu);
  // Both forms pop up at a point of the toplevel: popping up "at the
  // pointer" needs a triggering event, which a command does not have.
  GdkWindow* toplevel = gtk_widget_get_window(GTK_WIDGET(window_));
  // Left at 0, 0 when there is no pointer to ask: the menu then opens at the window's top left
  // corner.
  int x = 0, y = 0;
  if (at) {
    // GTK counts in logical pixels, so a physical point is divided by the scale: 300, 150 at scale
    // 2 becomes 150, 75. The point is relative to the web view, and the translation adds the
    // view's place in the window, such as the menu bar's height.
    double scale = at->logical ? 1 : scale_factor();
    gtk_widget_translate_coordinates(view, GTK_WIDGET(window_), int(std::lround(at->x / scale)),
                                     int(std::lround(at->y / scale)), &x, &y);
  } else {
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(view));
    if (GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr)
      gdk_window_get_device_position(toplevel, pointer, &x, &y, nullptr);
  }
  // With both corners set to north-west, the menu's top left corner lands on this one-pixel
  // rectangle.
  GdkRectangle rect{x, y, 1, 1};
  gtk_menu_popup_at_rect(GTK_MENU(menu), toplevel, &rect, GDK_GRAVITY_NORTH_WEST,
                         GDK_GRAVITY_NORTH_WEST, nullptr);
  return {};
}

void GtkWin::perform(const MenuEntry& e) {
  if (!window_) return;
  WebKitWebView* view = web_->view();
  // The edit items act where the user types: a field of the shell's own (the
  // find bar's) takes them itself, so that an undo or a paste meant for it
  // never changes the page unseen. GTK 3's entries keep no undo history, so
  // undo and redo do nothing there.
  GtkWidget* focus = gtk_window_get_focus(window_);
  // Null when the keyboard is anywhere but in a text entry; the edit commands then go to the page.
  GtkEntry* field = focus && GTK_IS_ENTRY(focus) ? GTK_ENTRY(focus) : nullptr;
  auto edit = [view, field](const char* command) {
    if (!field) {
      webkit_web_view_execute_editing_command(view, command);
    } else if (g_str_equal(command, WEBKIT_EDITING_COMMAND_COPY)) {
      // The entry's own key bindings emit these same signals, so the menu item acts just as the
      // key does in the field.
      g_signal_emit_by_name(field, "copy-clipboard");
    } else if (g_str_equal(command, WEBKIT_EDITING_COMMAND_CUT)) {
      g_signal_emit_by_name(field, "cut-clipboard");
    } else if (g_str_equal(command, WEBKIT_EDITING_COMMAND_PASTE)) {
      g_signal_emit_by_name(field, "paste-clipboard");
    } else if (g_str_equal(command, WEBKIT_EDITING_COMMAND_SELECT_ALL)) {
      gtk_editable_select_region(GTK_EDITABLE(field), 0, -1);
    }
  };
  switch (e.action) {
    case MenuAction::Copy:
      edit(WEBKIT_EDITING_COMMAND_COPY);
      break;
    case MenuAction::Cut:
      edit(WEBKIT_EDITING_COMMAND_CUT);
      break;
    case MenuAction::Paste:
      edit(WEBKIT_EDITING_COMMAND_PASTE);
      break;
    case MenuAction::SelectAll:
      edit(WEBKIT_EDITING_COMMAND_SELECT_ALL);
      break;
    case MenuAction::Undo:
      edit(WEBKIT_EDITING_COMMAND_UNDO);
      break;
    case MenuAction::Redo:
      edit(WEBKIT_EDITING_COMMAND_REDO);
      break;
    case MenuAction::Minimize:
    // Hide shares the way of Minimize: the window is iconified, and nothing here hides the widget.
    case MenuAction::Hide:
      gtk_window_iconify(window_);
      break;
    // A toggle. The result is dropped, as a menu choice has no caller to give it to.
    case MenuAction::Zoom:
      (void)(is_maximized() ? unmaximize() : maximize());
      break;
    case MenuAction::Fullscreen:
      if (is_fullscreen()) {
        gtk_window_unfullscreen(window_);
      } else {
        gtk_window_fullscreen(window_);
      }
      break;
    case MenuAction::CloseWindow:
      request_close();
      break;
    case MenuAction::About:
      if (e.about) show_about(*e.about);
      break;
    // Plain items, Quit and unavailable ones were dealt with in on_item_activate and do not get
    // this far.
    default:
      break;
  }
}

void GtkRuntime::set_application_menu(std::optional<MenuBar> menu) {
  // Stored before the loop, because refresh_menu reads it back from the runtime. Windows with a
  // menu of their own rebuild that one and keep it.
  app_menu_ = std::move(menu);
  for (auto& w : windows_) w->refresh_menu();
}

}  // namespace tavorin::platform::gtkbackend
