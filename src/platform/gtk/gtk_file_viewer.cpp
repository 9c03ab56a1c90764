#include <gio/gio.h>

#include <cstdlib>

#include "platform/gtk/gtk_backend.h"

namespace tavorin::platform::gtkbackend {

namespace {

constexpr const char* kName = "org.freedesktop.FileManager1";
constexpr const char* kPath = "/org/freedesktop/FileManager1";
// A file manager answers at once and shows its window afterwards; one that
// hangs must not hold the worker that asked for good.
constexpr int kTimeoutMs = 10000;

}  // namespace

Result<bool> DBusFileViewer::show_items(const std::vector<std::string>& file_urls) {
  // Without an address GIO would try to start a bus of its own (X11
  // autolaunch); no bus means no file manager to ask.
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!address || !*address) return false;
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    g_clear_error(&error);
    return false;
  }
  GVariantBuilder items;
  g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
  for (const auto& url : file_urls) g_variant_builder_add(&items, "s", url.c_str());
  // The second argument is the start-up notification id: none.
  GVariant* reply = g_dbus_connection_call_sync(
      bus, kName, kPath, kName, "ShowItems", g_variant_new("(ass)", &items, ""), nullptr,
      G_DBUS_CALL_FLAGS_NONE, kTimeoutMs, nullptr, &error);
  g_object_unref(bus);
  if (reply) {
    g_variant_unref(reply);
    return true;
  }
  // Nobody owns the name and the bus cannot start anyone for it.
  const bool absent = g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
                      g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER);
  g_dbus_error_strip_remote_error(error);
  std::string text = error->message;
  g_error_free(error);
  if (absent) return false;
  return fail(std::move(text));
}

}  // namespace tavorin::platform::gtkbackend
