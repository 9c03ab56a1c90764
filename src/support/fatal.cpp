/*
 * Ends the process through _Exit after flushing stderr, so neither atexit handlers nor static
 * destructors run.
 */
#include "support/fatal.h"

#include <cstdio>
#include <cstdlib>

namespace tavorin {

void fatal(const std::string& message) {
  std::string line = message;
  if (line.empty() || line.back() != '\n') line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  std::_Exit(101);
}

}  // namespace tavorin
