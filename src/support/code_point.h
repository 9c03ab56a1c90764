#pragma once
// UTF-8 decoding one code point at a time, for parsers that work on code
// points but take bytes. Ill-formed input is reported, never skipped, so each
// caller decides what a stray byte means for its own grammar.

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

// Appends the UTF-8 form of a scalar value (U+0000..U+10FFFF, not a surrogate).
void append_utf8(std::string& out, char32_t code_point);

}  // namespace tavorin
