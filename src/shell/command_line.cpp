/*
 * Scans the arguments once, left to right, and builds the reply from the application's identity;
 * nothing is printed here, text and status go back to the caller.
 */
#include "shell/command_line.h"

namespace tavorin::shell {

namespace {

std::string usage(const config::AppIdentity& identity) {
  return "Usage: tavorin [--help | --version]\n"
         "\n" +
         identity.name + " opens the hosted " + identity.name +
         " booking-management application in a window of its own.\n"
         "\n"
         "  --help     print this help and exit\n"
         "  --version  print the version and exit\n";
}

}  // namespace

std::optional<CommandLineAnswer> answer_command_line(const std::vector<std::string>& args,
                                                     const config::AppIdentity& identity) {
  // An empty list skips the loop and gives no answer.
  for (size_t i = 1; i < args.size(); ++i) {
    // Tested first: {"tavorin", "--", "--help"} stops at index 1, leaving --help unanswered.
    if (args[i] == "--") break;
    // Whole-string match, so "--help=x" is passed over.
    if (args[i] == "--help") return CommandLineAnswer{usage(identity), 0};
    if (args[i] == "--version")
      return CommandLineAnswer{identity.name + " " + identity.version.to_string() + "\n", 0};
  }
  return std::nullopt;
}

}  // namespace tavorin::shell
