#pragma once
// web-platform-tests data files write lone UTF-16 surrogates ("\ud900"), which
// a USVString argument turns into U+FFFD; JSON readers reject them, so they
// are rewritten to "\uFFFD" before the parser sees the text. Escaped pairs
// stay as they are.

#include <string>

inline std::string replace_lone_surrogates(const std::string& text) {
  auto hex4 = [&](size_t at, unsigned& v) {
    if (at + 4 > text.size()) return false;
    v = 0;
    for (size_t i = 0; i < 4; ++i) {
      const char c = text[at + i];
      v <<= 4;
      if (c >= '0' && c <= '9')
        v |= c - '0';
      else if (c >= 'a' && c <= 'f')
        v |= c - 'a' + 10;
      else if (c >= 'A' && c <= 'F')
        v |= c - 'A' + 10;
      else
        return false;
    }
    return true;
  };
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 >= text.size()) {
      out.push_back(text[i]);
      continue;
    }
    unsigned v = 0, w = 0;
    if (text[i + 1] == 'u' && hex4(i + 2, v) && v >= 0xD800 && v <= 0xDFFF) {
      const bool paired = v <= 0xDBFF && i + 11 < text.size() && text[i + 6] == '\\' &&
                          text[i + 7] == 'u' && hex4(i + 8, w) && w >= 0xDC00 && w <= 0xDFFF;
      if (paired) {
        out.append(text, i, 12);
        i += 11;
      } else {
        out += "\\uFFFD";
        i += 5;
      }
      continue;
    }
    out.append(text, i, 2);
    ++i;
  }
  return out;
}
