#pragma once
// Runs a helper program (the OS launcher) with its standard streams discarded
// and waits for it to exit, for a while.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "support/result.h"

namespace tavorin::platform {

// Answers the exit status, or the operating system's description when the
// program cannot be started. argv[0] is looked up on PATH. A program still
// running after `patience` is left to run and reaped once it ends, and the
// answer is nullopt: a launcher with no desktop to hand over to runs the
// handler itself and ends with it, a browser or mail client the user may
// keep open all day.
//
// At most kMaxLeftRunning are left running at a time: with that many still
// running, another program is not started, and the answer is the system's
// word for a resource used up. Each holds a process and a thread that waits
// for it, and a page can ask for hand-offs as often as it likes.
inline constexpr size_t kMaxLeftRunning = 32;
Result<std::optional<int>> run_and_wait(const std::vector<std::string>& argv,
                                        std::chrono::milliseconds patience);

// Whether `pid` is a program run_and_wait left running that has not ended.
bool left_running(long pid);

}  // namespace tavorin::platform
