#include "platform/gtk/gtk_appearance.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <string>
#include <string_view>

namespace tavorin::platform::gtkbackend {

namespace {

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettings = "org.freedesktop.portal.Settings";
constexpr const char* kNamespace = "org.freedesktop.appearance";
constexpr const char* kKey = "color-scheme";
constexpr const char* kPreferDark = "gtk-application-prefer-dark-theme";

// What GTK's own settings say: its dark variant asked for, or a theme whose
// name says dark.
bool toolkit_dark() {
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return false;
  gboolean prefer_dark = FALSE;
  gchar* theme = nullptr;
  g_object_get(settings, kPreferDark, &prefer_dark, "gtk-theme-name", &theme, nullptr);
  std::string name = theme ? theme : "";
  g_free(theme);
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  return prefer_dark || name.find("dark") != std::string::npos;
}

// The theme a portal's value states. ReadOne answers the value in a variant,
// the older Read in a variant inside that; the change signal carries it in a
// variant too. Anything but a number states none.
std::optional<Theme> theme_in(GVariant* value) {
  GVariant* v = g_variant_ref(value);
  while (g_variant_is_of_type(v, G_VARIANT_TYPE_VARIANT)) {
    GVariant* inner = g_variant_get_variant(v);
    g_variant_unref(v);
    v = inner;
  }
  std::optional<Theme> theme;
  if (g_variant_is_of_type(v, G_VARIANT_TYPE_UINT32))
    theme = theme_of_color_scheme(g_variant_get_uint32(v));
  g_variant_unref(v);
  return theme;
}

// The answer of Read or ReadOne, whose reply type GDBus has checked: (v).
std::optional<Theme> theme_of_reply(GVariant* reply) {
  GVariant* value = g_variant_get_child_value(reply, 0);
  auto theme = theme_in(value);
  g_variant_unref(value);
  return theme;
}

GVariant* read_call(GDBusConnection* bus, const char* method, int timeout_ms, GError** error) {
  return g_dbus_connection_call_sync(bus, kPortal, kPortalPath, kSettings, method,
                                     g_variant_new("(ss)", kNamespace, kKey), G_VARIANT_TYPE("(v)"),
                                     G_DBUS_CALL_FLAGS_NONE, timeout_ms, nullptr, error);
}

// A portal older than ReadOne has only Read.
bool is_unknown_method(const GError* error) {
  return g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD);
}

}  // namespace

struct GtkAppearance::LateRead {
  GtkAppearance* self;
  const char* method;
};

GtkAppearance::GtkAppearance(std::function<void()> changed) : changed_(std::move(changed)) {}

GtkAppearance::~GtkAppearance() {
  if (late_) {
    g_cancellable_cancel(late_);  // its callback then leaves this object alone
    g_object_unref(late_);
  }
  if (subscription_) g_dbus_connection_signal_unsubscribe(bus_, subscription_);
  if (bus_) g_object_unref(bus_);
}

void GtkAppearance::follow_desktop(GDBusConnection* bus) {
  if (!bus || bus_) return;
  bus_ = G_DBUS_CONNECTION(g_object_ref(bus));
  // Subscribed before the read, so that a change made meanwhile is not lost.
  subscription_ = g_dbus_connection_signal_subscribe(
      bus_, kPortal, kSettings, "SettingChanged", kPortalPath, kNamespace, G_DBUS_SIGNAL_FLAGS_NONE,
      on_setting_changed, this, nullptr);
  // One time-out for both reads: a missing or slow portal delays start-up
  // by no more than that.
  const gint64 deadline = g_get_monotonic_time() + gint64(kPortalTimeoutMs) * 1000;
  for (const char* method : {"ReadOne", "Read"}) {
    const gint64 left_ms = (deadline - g_get_monotonic_time()) / 1000;
    if (left_ms <= 0) return read_late(method);
    GError* error = nullptr;
    GVariant* reply = read_call(bus_, method, int(left_ms), &error);
    if (reply) {
      set_desktop(theme_of_reply(reply));
      g_variant_unref(reply);
      return;
    }
    const bool unknown_method = is_unknown_method(error);
    const bool timed_out = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT);
    g_error_free(error);
    if (timed_out) return read_late(method);
    // No portal, or one without the setting: GTK's own settings stand.
    if (!unknown_method) return;
  }
}

// The window is shown without the portal's answer, and follows it when it
// comes, unless a change signal has told something newer meanwhile.
void GtkAppearance::read_late(const char* method) {
  if (!late_) late_ = g_cancellable_new();
  g_dbus_connection_call(bus_, kPortal, kPortalPath, kSettings, method,
                         g_variant_new("(ss)", kNamespace, kKey), G_VARIANT_TYPE("(v)"),
                         G_DBUS_CALL_FLAGS_NONE, -1, late_, on_late_reply,
                         new LateRead{this, method});
}

void GtkAppearance::on_late_reply(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<LateRead> read(static_cast<LateRead*>(data));
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (!reply) {
    const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    const bool unknown_method = is_unknown_method(error);
    g_error_free(error);
    if (!cancelled && unknown_method && std::string_view(read->method) == "ReadOne")
      read->self->read_late("Read");
    return;
  }
  if (!read->self->heard_change_) read->self->set_desktop(theme_of_reply(reply));
  g_variant_unref(reply);
}

void GtkAppearance::on_setting_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                       const gchar*, GVariant* parameters, gpointer data) {
  auto* self = static_cast<GtkAppearance*>(data);
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) return;
  const gchar* name_space = nullptr;
  const gchar* key = nullptr;
  GVariant* value = nullptr;
  g_variant_get(parameters, "(&s&s@v)", &name_space, &key, &value);
  if (std::string_view(name_space) == kNamespace && std::string_view(key) == kKey) {
    self->heard_change_ = true;
    self->set_desktop(theme_in(value));
  }
  g_variant_unref(value);
}

void GtkAppearance::set_desktop(std::optional<Theme> theme) {
  if (choice_.desktop == theme) return;
  choice_.desktop = theme;
  apply();
  if (changed_) changed_();
}

void GtkAppearance::choose(std::optional<Theme> theme) {
  choice_.chosen = theme;
  apply();
  if (changed_) changed_();
}

// GTK's dark variant is the one setting that both the window's theme and
// WebKit's prefers-color-scheme follow. With nothing laid over it, GTK's own
// value comes back.
void GtkAppearance::apply() {
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return;
  if (auto forced = choice_.forced()) {
    g_object_set(settings, kPreferDark, gboolean(*forced == Theme::Dark), nullptr);
  } else {
    gtk_settings_reset_property(settings, kPreferDark);
  }
}

Theme GtkAppearance::theme() const {
  // While a theme is laid over GTK's settings, they only echo it.
  return choice_.effective(!choice_.forced() && toolkit_dark());
}

}  // namespace tavorin::platform::gtkbackend
