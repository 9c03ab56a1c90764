#include "shell/command_line.h"

#include <cerrno>
#include <csignal>
#include <cstring>

namespace tavorin::shell {

namespace {

std::string usage(const config::AppIdentity& identity) {
  return "Usage: tavorin [-h | --help | --version]\n"
         "\n" +
         identity.name + " opens the hosted " + identity.name +
         " booking-management application in a window of its own.\n"
         "\n"
         "  -h, --help  print this help and exit\n"
         "  --version   print the version and exit\n";
}

}  // namespace

std::optional<CommandLineAnswer> answer_command_line(const std::vector<std::string>& args,
                                                     const config::AppIdentity& identity) {
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--") break;
    if (args[i] == "--help" || args[i] == "-h") return CommandLineAnswer{usage(identity), 0};
    if (args[i] == "--version")
      return CommandLineAnswer{identity.name + " " + identity.version.to_string() + "\n", 0};
  }
  return std::nullopt;
}

int deliver_answer(const CommandLineAnswer& answer, std::FILE* out, std::FILE* err) {
  // A reader that has gone (`tavorin --help | head -1`) would otherwise end
  // the process by SIGPIPE, with no word and no status of its own. The
  // answer is the process's last act, so nothing after it inherits this.
  std::signal(SIGPIPE, SIG_IGN);
  errno = 0;
  const bool written =
      std::fwrite(answer.text.data(), 1, answer.text.size(), out) == answer.text.size() &&
      std::fflush(out) == 0 && !std::ferror(out);
  if (written) return answer.status;
  const int code = errno;
  const std::string line = "cannot write to standard output: " +
                           std::string(code ? std::strerror(code) : "write failed") + "\n";
  std::fwrite(line.data(), 1, line.size(), err);
  std::fflush(err);
  return 1;
}

}  // namespace tavorin::shell
