#pragma once
// The page-script tests run the scripts in Node.js; without it they skip.

#include <cstdlib>

namespace tavorin::testing {

inline bool node_available() { return std::system("node --version > /dev/null 2>&1") == 0; }

}  // namespace tavorin::testing
