#include "support/code_point.h"

namespace tavorin {
namespace {

// One step of the decoder. When !valid, `length` is the maximal subpart: the
// lead byte plus the continuation bytes that fit before the sequence broke
// (the breaking byte is not part of it and starts the next step).
Utf8Step scan_utf8(std::string_view text, size_t pos) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  const uint8_t b0 = byte(pos);
  if (b0 < 0x80) return {b0, 1, true};

  size_t need;
  char32_t cp;
  // The second byte's range is narrowed for the lead bytes where the plain
  // 80..BF range would admit overlongs, surrogates or values past U+10FFFF.
  uint8_t lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return {b0, 1, false};
  }
  for (size_t i = 1; i <= need; ++i) {
    const bool fits = pos + i < text.size() && byte(pos + i) >= (i == 1 ? lo : 0x80) &&
                      byte(pos + i) <= (i == 1 ? hi : 0xBF);
    if (!fits) return {b0, static_cast<uint8_t>(i), false};
    cp = (cp << 6) | (byte(pos + i) & 0x3F);
  }
  return {cp, static_cast<uint8_t>(need + 1), true};
}

}  // namespace

Utf8Step decode_utf8_at(std::string_view text, size_t pos) {
  const Utf8Step step = scan_utf8(text, pos);
  if (!step.valid) return {static_cast<uint8_t>(text[pos]), 1, false};
  return step;
}

std::u32string decode_utf8_lossy(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    const Utf8Step step = scan_utf8(text, pos);
    out.push_back(step.valid ? step.code_point : U'\uFFFD');
    pos += step.length;
  }
  return out;
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string encode_utf8(std::u32string_view code_points) {
  std::string out;
  out.reserve(code_points.size());
  for (char32_t cp : code_points) append_utf8(out, cp);
  return out;
}

}  // namespace tavorin
