// Glob patterns come from configuration and from page-supplied scopes; any
// pattern and text must compile or fail cleanly and match without crashing.
// Input: pattern, a NUL byte, then the text (no NUL: the text is empty).

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "support/glob.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t split = input.find('\0');
  const std::string_view pattern = input.substr(0, split);
  const std::string_view text =
      split == std::string_view::npos ? std::string_view() : input.substr(split + 1);
  for (const tavorin::GlobOptions& options :
       {tavorin::GlobOptions::labels(), tavorin::GlobOptions::paths()}) {
    auto glob = tavorin::Glob::compile(pattern, options);
    if (!glob) continue;
    if (glob->pattern() != pattern) __builtin_trap();
    glob->matches(text);
    glob->matches(pattern);
  }
  return 0;
}
