// Accelerator texts come from the page: reading one never crashes, and an
// accepted one always has its macOS key equivalent.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "families/menu/accelerator.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto accelerator = tavorin::families::menu::parse_accelerator(text);
  if (accelerator && !tavorin::families::menu::mac_shortcut(*accelerator)) std::abort();
  if (!accelerator && !std::string_view(accelerator.error()).starts_with("menu error: "))
    std::abort();
  return 0;
}
