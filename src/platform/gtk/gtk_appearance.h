#pragma once
// Internal to the GTK backend: the application's one appearance. It follows
// the desktop's light or dark style as the settings portal publishes it
// (org.freedesktop.portal.Settings, the way GNOME 42 and later and KDE Plasma
// tell it; GTK 3 itself never reads it) and lets a theme the application
// chose win until it is reset. The result goes to GTK's dark variant, which
// WebKit also reads for the page's prefers-color-scheme.

#include <gio/gio.h>

#include <functional>
#include <optional>

#include "platform/appearance.h"

namespace tavorin::platform::gtkbackend {

// How long start-up waits for the portal's answer at most. A desktop's portal
// answers in a few milliseconds; one that is missing fails at once.
inline constexpr int kPortalTimeoutMs = 1000;

class GtkAppearance {
 public:
  // `changed` runs whenever the effective theme may have changed.
  explicit GtkAppearance(std::function<void()> changed);
  ~GtkAppearance();
  GtkAppearance(const GtkAppearance&) = delete;
  GtkAppearance& operator=(const GtkAppearance&) = delete;

  // Reads the desktop's color scheme, waiting at most kPortalTimeoutMs, and
  // follows its changes from then on. A portal that answers later still
  // counts, once its answer comes.
  void follow_desktop(GDBusConnection* bus);
  // The application's own theme; null gives the choice back to the system.
  void choose(std::optional<Theme> theme);
  Theme theme() const;

 private:
  struct LateRead;
  static void on_setting_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                 const gchar*, GVariant*, gpointer);
  static void on_late_reply(GObject*, GAsyncResult*, gpointer);
  void read_late(const char* method);
  void set_desktop(std::optional<Theme> theme);
  void apply();

  std::function<void()> changed_;
  AppearanceChoice choice_;
  GDBusConnection* bus_ = nullptr;  // a reference of our own
  guint subscription_ = 0;
  GCancellable* late_ = nullptr;  // the read that outlasted the time-out
  bool heard_change_ = false;     // a change signal is newer than any read
};

}  // namespace tavorin::platform::gtkbackend
