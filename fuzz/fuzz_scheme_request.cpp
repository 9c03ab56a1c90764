// A scheme request's URL, headers and body come straight from the page. The
// input is split into those parts; whatever they hold, parsing answers a
// request or an error text and never crashes, and a parsed request's
// callback ids read back from their own headers.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/transport.h"

namespace {

// Takes the next part up to a NUL byte.
std::string_view next_part(std::string_view& input) {
  auto end = input.find('\0');
  std::string_view part = input.substr(0, end);
  input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
  return part;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  tavorin::platform::SchemeRequest request;
  request.method = "POST";
  request.url = "ipc://localhost/" + std::string(next_part(input));
  static const char* const names[] = {"Content-Type", "Origin", "Shell-Callback", "Shell-Error",
                                      "Shell-Invoke-Key"};
  for (const char* name : names) {
    if (input.empty()) break;
    request.headers.emplace_back(name, std::string(next_part(input)));
  }
  request.body.assign(input.begin(), input.end());

  auto parsed = tavorin::bridge::parse_scheme_request(request);
  if (!parsed) {
    if (parsed.error().empty()) __builtin_trap();
    return 0;
  }
  auto id = tavorin::bridge::parse_decimal_u32(request.headers[2].second);
  if (!id || *id != parsed->callback) __builtin_trap();
  return 0;
}
