#pragma once
// The fatal path: one message on standard error, exit status 101, no unwinding.

#include <string>

namespace tavorin {

[[noreturn]] void fatal(const std::string& message);

}  // namespace tavorin
