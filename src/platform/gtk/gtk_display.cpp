// Opening the display at start-up, and losing it during the run: both end
// the process through the fatal path, with one line naming the display,
// where GTK alone would end it with status 1 and a message into the log the
// application does not keep.
#include <cstdlib>
#include <string>

#include "platform/gtk/gtk_backend.h"
#include "support/fatal.h"

// Last: Xlib's macros (None, Window, Status, ...) would spoil the headers above.
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

namespace tavorin::platform::gtkbackend {

namespace {

constexpr const char* kFatalPrefix = "error while running the application: ";

// The displays the environment names, as GDK looks for them.
std::string named_displays() {
  std::string names;
  for (const char* variable : {"WAYLAND_DISPLAY", "DISPLAY"}) {
    const char* value = std::getenv(variable);
    if (!value || !*value) continue;
    if (!names.empty()) names += ", ";
    names += std::string(variable) + "=" + value;
  }
  return names;
}

// Xlib calls this when the connection to the X server breaks; if it
// returned, Xlib would end the process itself.
int on_x_io_error(Display* display) {
  const char* name = display ? DisplayString(display) : nullptr;
  fatal(std::string(kFatalPrefix) + "the connection to the display " + (name ? name : "") +
        " was lost");
}

}  // namespace

void open_display() {
  if (!gtk_init_check(nullptr, nullptr)) {
    const std::string names = named_displays();
    fatal(std::string(kFatalPrefix) +
          (names.empty() ? "no display to open: neither WAYLAND_DISPLAY nor DISPLAY is set"
                         : "cannot open the display (" + names + ")"));
  }
  // GDK's own handler, installed as it opened the display, ends the process
  // with status 1. Wayland has no such hook: GDK ends the process there
  // itself when the compositor goes away.
  GdkDisplay* display = gdk_display_get_default();
  if (display && GDK_IS_X11_DISPLAY(display)) XSetIOErrorHandler(on_x_io_error);
}

}  // namespace tavorin::platform::gtkbackend
