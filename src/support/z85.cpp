/*
 * Converts between bytes and base-85 text in fixed groups, most significant byte and digit first
 * in both directions. The encoder indexes the alphabet by digit, and the decoder uses a reverse
 * table built from that same string at compile time, so the two stay in step. Neither pads: a
 * wrong length fails before any group is converted, and empty input gives an empty result.
 */
#include "support/z85.h"

#include <array>

namespace tavorin {
namespace {

constexpr std::string_view kAlphabet =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
static_assert(kAlphabet.size() == 85);

// -1 marks bytes outside the alphabet; digits stop at 84, so they fit int8_t.
constexpr std::array<int8_t, 256> kDecode = [] {
  std::array<int8_t, 256> table{};
  table.fill(-1);
  for (size_t i = 0; i < kAlphabet.size(); ++i)
    table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
  return table;
}();

}  // namespace

Result<std::string> z85_encode(std::span<const uint8_t> bytes) {
  if (bytes.size() % 4 != 0)
    return fail("z85: input length " + std::to_string(bytes.size()) + " is not a multiple of 4");
  std::string out;
  out.reserve(bytes.size() / 4 * 5);
  for (size_t i = 0; i < bytes.size(); i += 4) {
    uint32_t value = (uint32_t{bytes[i]} << 24) | (uint32_t{bytes[i + 1]} << 16) |
                     (uint32_t{bytes[i + 2]} << 8) | uint32_t{bytes[i + 3]};
    char group[5];
    // Remainders arrive least significant first, so the group fills from the back: value 86 gives
    // "00011".
    for (int k = 4; k >= 0; --k) {
      group[k] = kAlphabet[value % 85];
      value /= 85;
    }
    out.append(group, 5);
  }
  return out;
}

Result<std::vector<uint8_t>> z85_decode(std::string_view text) {
  if (text.size() % 5 != 0)
    return fail("z85: input length " + std::to_string(text.size()) + " is not a multiple of 5");
  std::vector<uint8_t> out;
  out.reserve(text.size() / 5 * 4);
  for (size_t i = 0; i < text.size(); i += 5) {
    // Five base-85 digits reach 85^5 - 1 > 2^32 - 1, so the sum is kept in
    // 64 bits and checked.
    uint64_t value = 0;
    for (size_t k = 0; k < 5; ++k) {
      // The cast keeps bytes above 127 from becoming negative indexes where char is signed.
      const int8_t digit = kDecode[static_cast<unsigned char>(text[i + k])];
      if (digit < 0) return fail("z85: invalid character at " + std::to_string(i + k));
      value = value * 85 + static_cast<uint64_t>(digit);
    }
    if (value > UINT32_MAX) return fail("z85: group at " + std::to_string(i) + " exceeds 32 bits");
    out.push_back(static_cast<uint8_t>(value >> 24));
    out.push_back(static_cast<uint8_t>(value >> 16));
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
  }
  return out;
}

}  // namespace tavorin
