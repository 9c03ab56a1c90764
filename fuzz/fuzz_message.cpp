// Script messages are whatever text the page posts. Parsing answers a
// request or an error text and never crashes; a parsed request's headers
// are all valid field names and values, and its answer scripts can be
// rendered.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "bridge/transport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = tavorin::bridge::parse_message(text, "https://app.example/page");
  if (!parsed) {
    if (parsed.error().empty()) __builtin_trap();
    return 0;
  }
  for (const auto& [name, value] : parsed->headers) {
    if (name.empty()) __builtin_trap();
    for (unsigned char c : value)
      if (c < 0x20 && c != '\t') __builtin_trap();
  }
  // The payload echoed back must render without throwing.
  if (const auto* body = std::get_if<nlohmann::json>(&parsed->body)) {
    auto answer = tavorin::access::BridgeResponse::json(body->dump());
    auto script = tavorin::bridge::callback_script(answer, parsed->callback, parsed->error);
    if (script.empty()) __builtin_trap();
  }
  return 0;
}
