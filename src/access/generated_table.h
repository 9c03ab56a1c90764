#pragma once
// The table resolved at build time from permissions/ (the source is written
// by tools/gen_access_table.py).

#include <memory>
#include <string_view>

#include "access/table.h"
#include "support/result.h"

namespace tavorin::access {

// Compiles the built-in table's patterns, with `base_url` (the hosted
// application's base URL) in the remote patterns, and returns the table.
// Fails only if a pattern does not compile, which the generator checks for
// the configured base URL.
Result<std::shared_ptr<AccessTable>> build_access_table(std::string_view base_url);

// The configured base URL (TAVORIN_BASE_URL).
std::string_view builtin_base_url();

inline Result<std::shared_ptr<AccessTable>> build_access_table() {
  return build_access_table(builtin_base_url());
}

}  // namespace tavorin::access
