// The product: the shell on the real GTK/WebKitGTK backend.
#include "platform/gtk/gtk_runtime.h"
#include "shell/main_window.h"
#include "shell/shell_app.h"

int main(int argc, char** argv) {
  tavorin::shell::RunOptions options;
  // The factory copies argc and argv, since it runs later, inside run(): only after --help and
  // --version have been answered, so those never create a GTK runtime.
  options.runtime = [argc, argv](const tavorin::platform::RuntimeOptions& o)
      -> tavorin::Result<std::unique_ptr<tavorin::platform::Runtime>> {
    return tavorin::platform::create_gtk_runtime(o, argc, argv);
  };
  options.setup = tavorin::shell::create_main_window;
  options.args.assign(argv, argv + argc);
  // run() ends the process itself and never returns.
  tavorin::shell::run(std::move(options));
}
