#pragma once
// The GTK 3 / WebKitGTK 4.1 backend. This header names no toolkit type, so
// the product's entry point can include it without GTK's headers.

#include <memory>

#include "platform/platform.h"

namespace tavorin::platform {

// A runtime whose run() drives a GtkApplication with options.application_id
// as its application id. With a session bus the application is unique: a
// second launch activates the running instance's windows and its run()
// answers 0 at once, without the ready event. Without a session bus (or
// when registering on it fails) it runs as a non-unique instance.
//
// argv[0] is kept as the program name; further arguments are not read.
// Create it on the thread that will call run(): that thread is the main
// thread.
std::unique_ptr<Runtime> create_gtk_runtime(RuntimeOptions options, int argc, char** argv);

}  // namespace tavorin::platform
