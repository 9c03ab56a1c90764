#pragma once
// The options the program answers by itself, without a display, a window or
// the running instance: -h or --help, and --version.

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "config/shell_context.h"

namespace tavorin::shell {

struct CommandLineAnswer {
  std::string text;  // for standard output
  int status = 0;
};

// The answer to the first -h, --help or --version among the arguments
// (args[0] is the program; "--" ends the options), or none: every other
// command line starts the application, its arguments untouched.
std::optional<CommandLineAnswer> answer_command_line(const std::vector<std::string>& args,
                                                     const config::AppIdentity& identity);

// Writes the answer's text to `out` and flushes it. Answers the answer's
// status; when the text could not be written whole (a full disk, a closed
// pipe), 1 after one line on `err` naming the failure.
int deliver_answer(const CommandLineAnswer& answer, std::FILE* out, std::FILE* err);

}  // namespace tavorin::shell
