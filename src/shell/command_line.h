#pragma once
// The options the program answers by itself, without a display, a window or
// the running instance: --help and --version.

#include <optional>
#include <string>
#include <vector>

#include "config/shell_context.h"

namespace tavorin::shell {

struct CommandLineAnswer {
  std::string text;  // for standard output
  int status = 0;
};

// The answer to the first --help or --version among the arguments (args[0]
// is the program; "--" ends the options), or none: every other command line
// starts the application as before.
std::optional<CommandLineAnswer> answer_command_line(const std::vector<std::string>& args,
                                                     const config::AppIdentity& identity);

}  // namespace tavorin::shell
