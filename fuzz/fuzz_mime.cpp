// Content-Type header values reach the MIME parser straight from pages. A
// parsed type must serialise to a text that parses back to the same
// serialisation.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "support/mime.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  auto mime = tavorin::parse_mime_type(input);
  if (!mime) return 0;
  const std::string first = mime->serialize();
  auto again = tavorin::parse_mime_type(first);
  if (!again || again->serialize() != first) __builtin_trap();
  if (again->essence() != mime->essence()) __builtin_trap();
  return 0;
}
