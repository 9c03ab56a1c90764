#pragma once
// Runs a helper program (the OS launcher) with its standard streams discarded
// and waits for it to exit.

#include <string>
#include <vector>

#include "support/result.h"

namespace tavorin::platform {

// Answers the exit status, or the operating system's description when the
// program cannot be started. argv[0] is looked up on PATH.
Result<int> run_and_wait(const std::vector<std::string>& argv);

}  // namespace tavorin::platform
