#pragma once
// UTF-8 decoding and encoding for parsers that work on code points but take
// bytes. decode_utf8_at reports ill-formed input, never skips it, so each
// caller decides what a stray byte means for its own grammar; decode_utf8_lossy
// is for the grammars (URL, URL Pattern) that want the Encoding Standard's
// replacement instead.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tavorin {

struct Utf8Step {
  char32_t code_point;  // the decoded value, or the lone byte when !valid
  uint8_t length;       // bytes consumed: 1 to 4 (always 1 when !valid)
  bool valid;
};

// Decodes the sequence that starts at `pos` (< text.size()). Well-formed means
// RFC 3629: no overlong forms, no surrogates, nothing above U+10FFFF. A byte
// that does not start a well-formed sequence comes back alone as invalid.
Utf8Step decode_utf8_at(std::string_view text, size_t pos);

// The Encoding Standard's "UTF-8 decode without BOM": each maximal subpart of
// an ill-formed sequence becomes one U+FFFD, so "\xE2\x82(" gives U+FFFD "(".
// A leading BOM is kept as U+FEFF.
std::u32string decode_utf8_lossy(std::string_view text);

// Appends the UTF-8 form of a scalar value (U+0000..U+10FFFF, not a surrogate).
void append_utf8(std::string& out, char32_t code_point);

// The UTF-8 form of a string of scalar values.
std::string encode_utf8(std::u32string_view code_points);

}  // namespace tavorin
