// Event names and recipients come from the page. Any input must give an
// answer or a clean error; a name that passes the rule must be safe inside
// the single-quoted literals of the listen and delivery scripts, and a
// recipient must read back from its own JSON form.
// Input: the whole input as an event name, and as JSON for a recipient.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "bridge/events.h"

using namespace tavorin::bridge;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);

  if (is_valid_event_name(input)) {
    // Nothing that could end or escape a single-quoted JavaScript string.
    for (std::string_view bad : {"'", "\\", "\n", "\r", "\xE2\x80\xA8", "\xE2\x80\xA9"})
      if (input.find(bad) != std::string::npos) std::abort();
    auto event = EmittedEvent::make(input);
    if (!event) std::abort();
    (void)delivery_script(*event, {0, 1});
    (void)listen_script(input, 0, EventRecipient::any(), 1);
  } else if (EmittedEvent::make(input)) {
    std::abort();
  }

  auto j = nlohmann::json::parse(input, nullptr, false);
  if (j.is_discarded()) return 0;
  auto recipient = EventRecipient::from_json(j);
  if (!recipient) return 0;
  auto again = EventRecipient::from_json(nlohmann::json::parse(recipient->to_json().dump()));
  if (!again || !(*again == *recipient)) std::abort();
  for (const auto& other : {EventRecipient::any(), EventRecipient::app(),
                            EventRecipient::labelled(EventRecipient::Kind::Window, "main")})
    (void)reaches(*recipient, other), (void)reaches(other, *recipient);
  return 0;
}
