#pragma once
// Assembly of the application from its configuration and command families,
// the event loop callback, and how the process ends.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bridge/app.h"
#include "config/shell_context.h"
#include "platform/platform.h"
#include "support/result.h"

namespace tavorin::shell {

using RuntimeFactory =
    std::function<Result<std::unique_ptr<platform::Runtime>>(const platform::RuntimeOptions&)>;
using SetupHook = std::function<Result<void>(bridge::App&)>;

struct RunOptions {
  RuntimeFactory runtime;
  SetupHook setup;  // the main window's setup hook
  // Families a test-only host adds after the built-in ones; the product
  // passes none.
  std::vector<bridge::CommandFamily> extra_families;
  std::vector<std::string> args;  // the process's argument list
};

// The start-up worker: builds the ShellContext on a thread of its own with an
// 8 MiB stack and joins it. Fatal (status 101) when the thread cannot be made
// or the context fails to build.
std::shared_ptr<const config::ShellContext> build_context_on_worker(
    std::function<Result<config::ShellContext>()> build = config::build_shell_context);

// The thread's name as we record it, and as the OS gets it (Linux allows 15
// bytes).
inline constexpr const char* kContextThreadName = "generated shell context creation";
std::string os_thread_name(const std::string& name);

// The per-run invoke key: 16 bytes from the OS random source, Z85-encoded.
Result<std::string> make_invoke_key();

// Assembles and runs the application, then ends the process with the loop's
// exit status; it never returns.
[[noreturn]] void run(RunOptions options);

// The platform options the shell runs with: the application id and the
// website data store under the XDG data and cache directories.
platform::RuntimeOptions runtime_options(const config::ShellContext& context);

}  // namespace tavorin::shell
