#pragma once
// MIME types as the WHATWG MIME Sniffing standard parses and serialises them.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/result.h"

namespace tavorin {

struct MimeType {
  std::string type;     // ASCII lowercase HTTP token
  std::string subtype;  // ASCII lowercase HTTP token
  // In input order, names ASCII lowercase and unique; values are UTF-8 with
  // every code point in the HTTP quoted-string token range.
  std::vector<std::pair<std::string, std::string>> parameters;

  std::string essence() const;    // "type/subtype"
  std::string serialize() const;  // "serialize a MIME type"
  // The value of the parameter `name` (lowercase), or null when absent.
  const std::string* parameter(std::string_view name) const;
};

// An HTTP token code point: what RFC 9110 calls a tchar.
bool is_http_token(char32_t c);

// "Parse a MIME type". The input is UTF-8, as header texts and JSON strings
// reach us; a byte outside any well-formed sequence counts as the code point
// of the same value, the way an isomorphic decode of a header would read it.
Result<MimeType> parse_mime_type(std::string_view input);

}  // namespace tavorin
