#pragma once
// The operating system's random source (getrandom(2), which blocks only
// until the kernel's pool is first initialised).

#include <cstdint>
#include <span>

#include "support/result.h"

namespace tavorin {

// Fills `out` completely, or fails with the system's error text.
Result<void> random_bytes(std::span<uint8_t> out);

Result<uint32_t> random_u32();

}  // namespace tavorin
