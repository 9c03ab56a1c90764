#pragma once
// Z85, the ZeroMQ RFC 32 encoding of binary data as printable text: every 4
// bytes become 5 characters.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace tavorin {

// Fails when the length is not a multiple of 4.
Result<std::string> z85_encode(std::span<const uint8_t> bytes);

// Fails when the length is not a multiple of 5, on a character outside the
// alphabet, and on a group whose value does not fit in 32 bits.
Result<std::vector<uint8_t>> z85_decode(std::string_view text);

}  // namespace tavorin
