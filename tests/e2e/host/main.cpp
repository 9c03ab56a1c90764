// The test-only host: the same shell library as the product, plus what the
// tests must inject and the product never carries (a test command family, a
// failing setup hook, the headless backend).
//
//   tavorin_test_host                       the GTK shell with the test family
//   tavorin_test_host --fail-setup TEXT     headless; the setup hook fails with TEXT
#include <cstring>
#include <string>

#include "platform/gtk/gtk_runtime.h"
#include "platform/headless/headless.h"
#include "shell/main_window.h"
#include "shell/shell_app.h"
#include "test_family.h"

using namespace tavorin;

int main(int argc, char** argv) {
  shell::RunOptions options;
  options.args.assign(argv, argv + argc);
  if (argc == 3 && std::strcmp(argv[1], "--fail-setup") == 0) {
    std::string text = argv[2];
    options.runtime = [](const platform::RuntimeOptions&)
        -> Result<std::unique_ptr<platform::Runtime>> {
      return platform::headless::create_headless_runtime();
    };
    options.setup = [text](bridge::App&) -> Result<void> { return fail(text); };
  } else {
    options.runtime = [argc, argv](const platform::RuntimeOptions& o)
        -> Result<std::unique_ptr<platform::Runtime>> {
      return platform::create_gtk_runtime(o, argc > 0 ? 1 : 0, argv);
    };
    options.setup = shell::create_main_window;
    options.extra_families.push_back(tests::test_echo_family());
  }
  shell::run(std::move(options));
}
