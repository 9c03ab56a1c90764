#include "support/mime.h"

#include <algorithm>
#include <unordered_set>

#include "support/code_point.h"

namespace tavorin {
namespace {

bool is_http_whitespace(char32_t c) { return c == '\n' || c == '\r' || c == '\t' || c == ' '; }

bool is_http_quoted_string_token(char32_t c) {
  return c == '\t' || (c >= 0x20 && c <= 0x7E) || (c >= 0x80 && c <= 0xFF);
}

bool solely(const std::u32string& s, bool (*pred)(char32_t)) {
  return std::all_of(s.begin(), s.end(), pred);
}

std::u32string decode(std::string_view input) {
  std::u32string out;
  out.reserve(input.size());
  for (size_t pos = 0; pos < input.size();) {
    const Utf8Step step = decode_utf8_at(input, pos);
    out += step.code_point;  // a lone byte keeps its value, as in an isomorphic decode
    pos += step.length;
  }
  return out;
}

std::u32string ascii_lowercase(std::u32string s) {
  for (char32_t& c : s)
    if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
  return s;
}

class Cursor {
 public:
  Cursor(const std::u32string& s) : s_(s) {}
  bool past_end() const { return pos_ >= s_.size(); }
  char32_t peek() const { return s_[pos_]; }
  void advance() { ++pos_; }
  template <class Pred>
  std::u32string collect(Pred pred) {
    const size_t start = pos_;
    while (pos_ < s_.size() && pred(s_[pos_])) ++pos_;
    return s_.substr(start, pos_ - start);
  }

 private:
  const std::u32string& s_;
  size_t pos_ = 0;
};

void strip_trailing_whitespace(std::u32string& s) {
  while (!s.empty() && is_http_whitespace(s.back())) s.pop_back();
}

// Fetch's "collect an HTTP quoted string" with the extract-value flag set;
// the cursor is at the opening quote.
std::u32string collect_http_quoted_string(Cursor& cur) {
  std::u32string value;
  cur.advance();
  while (true) {
    value += cur.collect([](char32_t c) { return c != '"' && c != '\\'; });
    if (cur.past_end()) break;
    const char32_t quote_or_backslash = cur.peek();
    cur.advance();
    if (quote_or_backslash == '\\') {
      if (cur.past_end()) {
        value += U'\\';
        break;
      }
      value += cur.peek();
      cur.advance();
    } else {
      break;
    }
  }
  return value;
}

}  // namespace

bool is_http_token(char32_t c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '!':
    case '#':
    case '$':
    case '%':
    case '&':
    case '\'':
    case '*':
    case '+':
    case '-':
    case '.':
    case '^':
    case '_':
    case '`':
    case '|':
    case '~':
      return true;
    default:
      return false;
  }
}

std::string MimeType::essence() const { return type + "/" + subtype; }

const std::string* MimeType::parameter(std::string_view name) const {
  for (const auto& [n, v] : parameters)
    if (n == name) return &v;
  return nullptr;
}

std::string MimeType::serialize() const {
  std::string out = essence();
  for (const auto& [name, value] : parameters) {
    out += ';';
    out += name;
    out += '=';
    const bool token = !value.empty() && std::all_of(value.begin(), value.end(), [](char c) {
      return is_http_token(static_cast<unsigned char>(c));
    });
    if (token) {
      out += value;
      continue;
    }
    out += '"';
    for (char c : value) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    out += '"';
  }
  return out;
}

Result<MimeType> parse_mime_type(std::string_view bytes) {
  const auto failure = [&] { return fail("invalid MIME type `" + std::string(bytes) + "`"); };
  std::u32string input = decode(bytes);

  // 1. Remove leading and trailing HTTP whitespace.
  const auto first = std::find_if_not(input.begin(), input.end(), is_http_whitespace);
  input.erase(input.begin(), first);
  strip_trailing_whitespace(input);

  // 2-4. The type: up to "/", a non-empty token.
  Cursor cur(input);
  const std::u32string type = cur.collect([](char32_t c) { return c != '/'; });
  if (type.empty() || !solely(type, is_http_token)) return failure();
  // 5-6. Past the end means there was no "/".
  if (cur.past_end()) return failure();
  cur.advance();

  // 7-9. The subtype: up to ";", trailing whitespace removed, a non-empty token.
  std::u32string subtype = cur.collect([](char32_t c) { return c != ';'; });
  strip_trailing_whitespace(subtype);
  if (subtype.empty() || !solely(subtype, is_http_token)) return failure();

  // 10. Type and subtype in ASCII lowercase.
  MimeType mime;
  mime.type = encode_utf8(ascii_lowercase(type));
  mime.subtype = encode_utf8(ascii_lowercase(subtype));

  // 11. Parameters. The set of names keeps duplicate checks linear on
  // headers with many parameters.
  std::unordered_set<std::string> seen;
  while (!cur.past_end()) {
    // 11.1-11.2. Skip the ";" and any HTTP whitespace.
    cur.advance();
    cur.collect(is_http_whitespace);
    // 11.3-11.4. The name, up to ";" or "=", in ASCII lowercase.
    const std::u32string name =
        ascii_lowercase(cur.collect([](char32_t c) { return c != ';' && c != '='; }));
    // 11.5. A ";" here starts the next parameter; otherwise skip the "=".
    if (!cur.past_end()) {
      if (cur.peek() == ';') continue;
      cur.advance();
    }
    // 11.6.
    if (cur.past_end()) break;
    // 11.7-11.9. The value: quoted (anything up to the next ";" after the
    // closing quote is dropped), or up to ";" without trailing whitespace.
    std::u32string value;
    if (cur.peek() == '"') {
      value = collect_http_quoted_string(cur);
      cur.collect([](char32_t c) { return c != ';'; });
    } else {
      value = cur.collect([](char32_t c) { return c != ';'; });
      strip_trailing_whitespace(value);
      if (value.empty()) continue;
    }
    // 11.10. Keep the first occurrence of a well-formed name and value.
    if (!name.empty() && solely(name, is_http_token) &&
        solely(value, is_http_quoted_string_token)) {
      std::string n = encode_utf8(name);
      if (seen.insert(n).second) mime.parameters.emplace_back(std::move(n), encode_utf8(value));
    }
  }
  return mime;
}

}  // namespace tavorin
