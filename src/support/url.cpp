// WHATWG URL Standard: the basic URL parser, hosts, serialisers and origins.
//
// The parser follows the standard's state machine step by step and works on
// code points: the input is UTF-8 decoded first, with each invalid sequence
// read as U+FFFD as the Encoding Standard's UTF-8 decoder does.

#include "support/url.h"

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "support/code_point.h"

namespace tavorin::url {
namespace {

using CodePoints = std::u32string;
using CodePointView = std::u32string_view;

// The EOF code point: not a scalar value, so it compares unequal to all input.
constexpr char32_t kEof = 0xFFFFFFFF;

// ---------------------------------------------------------------------------
// Code point classes

bool is_ascii_alpha(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }
bool is_ascii_alphanumeric(char32_t c) { return is_ascii_alpha(c) || is_ascii_digit(c); }
bool is_ascii_hex_digit(char32_t c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
char32_t ascii_lower(char32_t c) { return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c; }
// c must already be known to be a hex digit, as callers check with is_ascii_hex_digit first; other
// input gives a meaningless number. 'f' gives 102 - 97 + 10 = 15.
unsigned hex_value(char32_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

bool is_c0_control_or_space(char32_t c) { return c <= 0x20; }
bool is_ascii_tab_or_newline(char32_t c) { return c == '\t' || c == '\n' || c == '\r'; }

// Whether the percent-encode set contains the (ASCII) code point `c`; every
// set contains C0 controls and everything above U+007E.
bool in_encode_set(char32_t c, EncodeSet set) {
  // Settles controls, U+007F and non-ASCII for every set at once, so the code below names
  // printable characters only.
  if (c <= 0x1F || c > 0x7E) return true;
  // Query, path, userinfo and component each build on the one before, so a character added to one
  // reaches the larger ones too. Fragment stands outside the chain: it has "`" but not "#", and
  // query the other way round.
  auto query = [c] { return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>'; };
  auto path = [&] { return query() || c == '?' || c == '^' || c == '`' || c == '{' || c == '}'; };
  auto userinfo = [&] {
    return path() || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
           (c >= '[' && c <= '^') || c == '|';
  };
  auto component = [&] { return userinfo() || (c >= '$' && c <= '&') || c == '+' || c == ','; };
  switch (set) {
    case EncodeSet::C0Control:
      return false;
    case EncodeSet::Fragment:
      return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case EncodeSet::Query:
      return query();
    // The apostrophe is encoded for special schemes only: "?it's" becomes "?it%27s" on https and
    // stays as it is on other schemes.
    case EncodeSet::SpecialQuery:
      return query() || c == '\'';
    case EncodeSet::Path:
      return path();
    case EncodeSet::Userinfo:
      return userinfo();
    case EncodeSet::Component:
      return component();
    // The largest set: of ASCII, only letters, digits, "*", "-", "." and "_" stay as they are.
    case EncodeSet::FormUrlencoded:
      return component() || c == '!' || (c >= '\'' && c <= ')') || c == '~';
  }
  return true;
}

constexpr char kUpperHex[] = "0123456789ABCDEF";

void percent_encode_byte(std::string& out, unsigned char b) {
  out.push_back('%');
  out.push_back(kUpperHex[b >> 4]);
  out.push_back(kUpperHex[b & 0xF]);
}

// UTF-8 percent-encode a code point.
void percent_encode_cp(std::string& out, char32_t cp, EncodeSet set, bool space_as_plus = false) {
  // Must come before the set test, because the form set contains the space and would turn it into
  // "%20".
  if (space_as_plus && cp == ' ') {
    out.push_back('+');
    return;
  }
  if (cp < 0x80) {
    if (in_encode_set(cp, set)) {
      percent_encode_byte(out, static_cast<unsigned char>(cp));
    } else {
      out.push_back(static_cast<char>(cp));
    }
    return;
  }
  // Non-ASCII is in every set, so the set is not consulted and each UTF-8 byte is encoded: U+00E9
  // is C3 A9 and gives "%C3%A9".
  std::string bytes;
  append_utf8(bytes, cp);
  for (unsigned char b : bytes) percent_encode_byte(out, b);
}

// A "%" in the input passes through the sets used in this parser, so an existing "%20" does not
// become "%2520".
void percent_encode_cps(std::string& out, CodePointView cps, EncodeSet set) {
  for (char32_t cp : cps) percent_encode_cp(out, cp, set);
}

// Appends an ASCII string to a code point buffer.
void append_ascii(CodePoints& buffer, std::string_view ascii) {
  for (char ch : ascii) buffer.push_back(static_cast<unsigned char>(ch));
}

// ---------------------------------------------------------------------------
// Windows drive letters

// A Windows drive letter: an ASCII alpha followed by ":" or "|".
template <class Str>
bool is_windows_drive_letter(const Str& s) {
  // "|" is accepted on input only; the path state rewrites it to ":" before the segment is stored.
  return s.size() == 2 && is_ascii_alpha(static_cast<char32_t>(s[0])) &&
         (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(s[0])) && s[1] == ':';
}

// The letter must be a whole segment: "C:" and "C|/dir" match, "C:dir" does not, because the third
// character has to end the segment.
bool starts_with_windows_drive_letter(CodePointView s) {
  if (s.size() < 2) return false;
  if (!is_ascii_alpha(s[0]) || (s[1] != ':' && s[1] != '|')) return false;
  if (s.size() == 2) return true;
  char32_t third = s[2];
  return third == '/' || third == '\\' || third == '?' || third == '#';
}

// Only a is lowered, so b must be given in lower case.
bool ascii_iequals(CodePointView a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != static_cast<unsigned char>(b[i])) return false;
  }
  return true;
}

// Path segments are kept with their escapes undecoded, so the encoded spellings of a dot have to
// be matched as well; "%2E" matches through the case-insensitive comparison.
bool is_single_dot_segment(CodePointView s) { return s == U"." || ascii_iequals(s, "%2e"); }

bool is_double_dot_segment(CodePointView s) {
  return s == U".." || ascii_iequals(s, ".%2e") || ascii_iequals(s, "%2e.") ||
         ascii_iequals(s, "%2e%2e");
}

// Shorten a URL's path.
void shorten_path(Url& url) {
  auto& path = url.path;
  if (url.scheme == "file" && path.size() == 1 && is_normalized_windows_drive_letter(path[0])) {
    return;
  }
  if (!path.empty()) path.pop_back();
}

// ---------------------------------------------------------------------------
// IPv4

// The IPv4 number parser. Values are saturated well above 2^32: anything that
// large fails the IPv4 parser anyway, and saturation keeps long inputs exact.
struct Ipv4Number {
  uint64_t value;
  bool non_decimal;
};
// 2^40 lies above the largest limit parse_ipv4 tests, 2^32, and far enough below 2^64 that value *
// 16 + 15 cannot overflow. A number of any length is therefore refused for its size and never
// wraps back into range.
constexpr uint64_t kIpv4Saturate = uint64_t{1} << 40;

std::optional<Ipv4Number> parse_ipv4_number(std::string_view input) {
  // 1. The empty string is no number.
  if (input.empty()) return std::nullopt;
  bool validation_error = false;
  // The prefix picks the radix, and "0x" has to be tested before the plain zero since it starts
  // with one too: "0x10" is 16, "010" is 8, "10" is 10.
  unsigned radix = 10;
  // 4. "0x"/"0X": hexadecimal.
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    validation_error = true;
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    // 5. A leading zero: octal.
    validation_error = true;
    // A lone "0" does not get here and is read as decimal. At least one character is left after
    // this, so only "0x" can lead to the empty check below.
    input.remove_prefix(1);
    radix = 8;
  }
  // 6. "0x" alone is zero.
  if (input.empty()) return Ipv4Number{0, true};
  // 7-8. Every code point must be a radix-R digit.
  uint64_t value = 0;
  for (char ch : input) {
    char32_t c = static_cast<unsigned char>(ch);
    unsigned digit;
    if (radix == 16) {
      if (!is_ascii_hex_digit(c)) return std::nullopt;
      digit = hex_value(c);
    } else {
      if (!is_ascii_digit(c)) return std::nullopt;
      digit = c - '0';
      // 8 and 9 are no octal digits, so "08" is no number at all rather than 8.
      if (digit >= radix) return std::nullopt;
    }
    value = value * radix + digit;
    if (value > kIpv4Saturate) value = kIpv4Saturate;
  }
  return Ipv4Number{value, validation_error};
}

// Returns at least one part, so callers may use back() unchecked: "" gives one empty part and "a."
// gives "a" and "". The parts are views into input and must not outlive it.
std::vector<std::string_view> strictly_split_on_dot(std::string_view input) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    size_t dot = input.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(input.substr(start));
      return parts;
    }
    parts.push_back(input.substr(start, dot - start));
    start = dot + 1;
  }
}

// The IPv4 parser; returns the address.
Result<uint32_t> parse_ipv4(std::string_view input) {
  // 1. Split on ".".
  auto parts = strictly_split_on_dot(input);
  // 2. A trailing empty part is dropped (IPv4-empty-part).
  if (parts.back().empty()) {
    // Just one empty part is dropped: "1.2." is read as "1.2", while "1.2.." keeps an empty part
    // and fails below. A sole empty part stays and fails as no number.
    if (parts.size() > 1) parts.pop_back();
  }
  // 4. IPv4-too-many-parts.
  if (parts.size() > 4) return fail("invalid IPv4 address");
  // 5-6. Parse each part (IPv4-non-numeric-part fails).
  std::vector<uint64_t> numbers;
  for (auto part : parts) {
    auto result = parse_ipv4_number(part);
    if (!result) return fail("invalid IPv4 address");
    numbers.push_back(result->value);
  }
  // 8. Every part but the last must fit in a byte.
  for (size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return fail("invalid IPv4 address");
  }
  // 9. The last part fills the remaining bytes.
  uint64_t limit = uint64_t{1} << (8 * (5 - numbers.size()));
  // With n parts the last one covers 5 - n bytes: in "1.2.3" it must be below 2^16, and a number
  // on its own may use all 32 bits.
  if (numbers.back() >= limit) return fail("invalid IPv4 address");
  // 10-14. Combine.
  uint64_t ipv4 = numbers.back();
  for (size_t counter = 0; counter + 1 < numbers.size(); ++counter) {
    // Leading parts take the top bytes in order. "127.1" gives 1 + (127 << 24) = 2130706433, which
    // is 127.0.0.1. The limits above keep the parts from overlapping, so the sum fits 32 bits.
    ipv4 += numbers[counter] << (8 * (3 - counter));
  }
  return static_cast<uint32_t>(ipv4);
}

std::string serialize_ipv4(uint32_t address) {
  std::string out;
  for (int i = 3; i >= 0; --i) {
    out += std::to_string((address >> (8 * i)) & 0xFF);
    if (i != 0) out.push_back('.');
  }
  return out;
}

// ---------------------------------------------------------------------------
// IPv6

using Ipv6 = std::array<uint16_t, 8>;

// Takes the text between the brackets. Pieces are stored from the left while compress remembers
// where "::" stood; the pieces after it move to the right end once their number is known. Pieces
// never written stay zero.
Result<Ipv6> parse_ipv6(CodePointView input) {
  auto err = [] { return fail("invalid IPv6 address"); };
  Ipv6 address{};
  size_t piece_index = 0;
  std::optional<size_t> compress;
  size_t pointer = 0;
  const size_t n = input.size();
  // Reading past the end gives kEof, which belongs to no character class, so the lookahead below
  // needs no bounds checks.
  auto c_at = [&](size_t p) { return p < n ? input[p] : kEof; };

  // 5. A leading "::".
  if (c_at(pointer) == ':') {
    if (c_at(pointer + 1) != ':') return err();  // IPv6-invalid-compression
    pointer += 2;
    ++piece_index;
    compress = piece_index;
  }
  // 6. Pieces.
  while (c_at(pointer) != kEof) {
    // This also keeps the writes to address in bounds.
    if (piece_index == 8) return err();  // IPv6-too-many-pieces
    if (c_at(pointer) == ':') {
      if (compress) return err();  // IPv6-multiple-compression
      ++pointer;
      // "::" takes up one piece itself, so it stands for at least one zero. After seven pieces it
      // fills the eighth, and any piece that follows fails as one too many.
      ++piece_index;
      compress = piece_index;
      continue;
    }
    unsigned value = 0;
    size_t length = 0;
    // Stops at four digits; a fifth is neither ":" nor the end and so fails in the checks below.
    while (length < 4 && is_ascii_hex_digit(c_at(pointer))) {
      value = value * 0x10 + hex_value(c_at(pointer));
      ++pointer;
      ++length;
    }
    if (c_at(pointer) == '.') {
      // IPv4 in IPv6.
      if (length == 0) return err();
      pointer -= length;
      // An IPv4 tail fills two pieces, so it can start at index 6 at the latest.
      if (piece_index > 6) return err();  // IPv4-in-IPv6-too-many-pieces
      int numbers_seen = 0;
      while (c_at(pointer) != kEof) {
        std::optional<unsigned> ipv4_piece;
        if (numbers_seen > 0) {
          // The bound of 4 refuses a dot after the fourth number.
          if (c_at(pointer) == '.' && numbers_seen < 4) {
            ++pointer;
          } else {
            return err();  // IPv4-in-IPv6-invalid-code-point
          }
        }
        if (!is_ascii_digit(c_at(pointer))) return err();
        while (is_ascii_digit(c_at(pointer))) {
          unsigned number = c_at(pointer) - '0';
          if (!ipv4_piece) {
            ipv4_piece = number;
          } else if (*ipv4_piece == 0) {
            // Unlike parse_ipv4, which reads a leading zero as octal, this accepts "0" but not
            // "01".
            return err();  // leading zero
          } else {
            *ipv4_piece = *ipv4_piece * 10 + number;
          }
          // Tested after each digit, so the value never exceeds 2559 and cannot overflow however
          // many digits follow.
          if (*ipv4_piece > 255) return err();  // IPv4-in-IPv6-out-of-range-part
          ++pointer;
        }
        // Two numbers share a piece: 192.168 gives 192 * 256 + 168 = 0xC0A8. The index moves on
        // after the second and the fourth number only.
        address[piece_index] = static_cast<uint16_t>(address[piece_index] * 0x100 + *ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
      }
      if (numbers_seen != 4) return err();  // IPv4-in-IPv6-too-few-parts
      // The address has used up the input and stored its pieces, so the plain store at the bottom
      // of the loop must be skipped.
      break;
    } else if (c_at(pointer) == ':') {
      ++pointer;
      // A single colon needs something after it: "1:" fails here, while the second colon of "1::"
      // is left for the compression branch on the next turn.
      if (c_at(pointer) == kEof) return err();  // IPv6-invalid-code-point
    } else if (c_at(pointer) != kEof) {
      return err();  // IPv6-invalid-code-point
    }
    address[piece_index] = static_cast<uint16_t>(value);
    ++piece_index;
  }
  // 7. Expand the compression.
  if (compress) {
    // The number of pieces read after "::". For "1::2" the array starts 1, 0, 2 with compress = 2
    // and piece_index = 3, so swaps = 1 and address[2] trades places with address[7]. Working from
    // the right end keeps the order of the moved pieces.
    size_t swaps = piece_index - *compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      std::swap(address[piece_index], address[*compress + swaps - 1]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    return err();  // IPv6-too-few-pieces
  }
  return address;
}

std::string serialize_ipv6(const Ipv6& address) {
  // Find the compressed piece index: the first longest run of two or more zeros.
  std::optional<size_t> longest_index;
  // Starting at 1 means a single zero is never compressed, and the strict comparison below keeps
  // the first of two runs of equal length.
  size_t longest_size = 1;
  std::optional<size_t> found_index;
  size_t found_size = 0;
  for (size_t i = 0; i < 8; ++i) {
    if (address[i] != 0) {
      if (found_size > longest_size) {
        longest_index = found_index;
        longest_size = found_size;
      }
      found_index.reset();
      found_size = 0;
    } else {
      if (!found_index) found_index = i;
      ++found_size;
    }
  }
  // A run that reaches the last piece is not closed by a nonzero piece in the loop, so it is
  // compared here.
  std::optional<size_t> compress = found_size > longest_size ? found_index : longest_index;

  std::string out;
  bool ignore0 = false;
  static constexpr char kLowerHex[] = "0123456789abcdef";
  for (size_t i = 0; i < 8; ++i) {
    // Skips the rest of the compressed run. The first nonzero piece clears the flag, so zeros
    // after it are printed again.
    if (ignore0 && address[i] == 0) continue;
    ignore0 = false;
    if (compress && *compress == i) {
      // A piece before the run has already written its own ":", so one more completes the "::". At
      // index 0 there is none yet and both are needed.
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    uint16_t v = address[i];
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      unsigned digit = (v >> shift) & 0xF;
      // Leading zeros are left out, but the last digit is written even when it is zero, so a zero
      // piece prints as "0".
      if (digit != 0 || started || shift == 0) {
        out.push_back(kLowerHex[digit]);
        started = true;
      }
    }
    if (i != 7) out.push_back(':');
  }
  return out;
}

// ---------------------------------------------------------------------------
// Hosts

// The opaque-host parser.
Result<std::string> parse_opaque_host(CodePointView input) {
  // 1. Forbidden host code points fail (host-invalid-code-point).
  for (char32_t c : input) {
    if (is_forbidden_host_code_point(c)) return fail("invalid host character");
  }
  // 2-3. Non-URL code points and stray "%" are only validation errors.
  // 4. UTF-8 percent-encode with the C0 control percent-encode set.
  std::string out;
  // An opaque host is not percent-decoded, lower-cased or read as IPv4: "Ex%41mple" stays as it
  // is. Empty input gives an empty host.
  percent_encode_cps(out, input, EncodeSet::C0Control);
  return out;
}

bool ends_in_number(std::string_view input) {
  auto parts = strictly_split_on_dot(input);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  std::string_view last = parts.back();
  if (!last.empty()) {
    bool all_digits = true;
    for (char ch : last) {
      if (ch < '0' || ch > '9') {
        all_digits = false;
        break;
      }
    }
    if (all_digits) return true;
  }
  // Plain digits were answered above, so what this adds is the hexadecimal form, such as "0x1f" or
  // a bare "0x".
  return parse_ipv4_number(last).has_value();
}

// The host parser on code points; returns the serialised host.
Result<std::string> host_parse(CodePointView input, bool is_opaque) {
  // 1. "[" starts an IPv6 address, which must be closed.
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']' || input.size() < 2) return fail("invalid IPv6 address");
    // The brackets are cut off for parsing and put back around the normalised address:
    // "[0:0:0:0:0:0:0:1]" becomes "[::1]".
    auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return fail(address.error());
    return "[" + serialize_ipv6(*address) + "]";
  }
  // 2. Not special: an opaque host.
  if (is_opaque) return parse_opaque_host(input);
  // 3. The callers never pass the empty string here; fail rather than assert.
  if (input.empty()) return fail("empty host");
  // 4-5. domain = UTF-8 decode without BOM of the percent-decoding.
  std::string decoded = percent_decode(encode_utf8(input));
  CodePoints domain_cps = decode_utf8_lossy(decoded);
  if (!domain_cps.empty() && domain_cps.front() == 0xFEFF) domain_cps.erase(0, 1);
  std::string domain = encode_utf8(domain_cps);
  // 6-7. The domain parser.
  auto ascii_domain = domain_to_ascii(domain, false);
  if (!ascii_domain) return ascii_domain;
  // 8. A domain that ends in a number is an IPv4 address or nothing.
  if (ends_in_number(*ascii_domain)) {
    auto ipv4 = parse_ipv4(*ascii_domain);
    if (!ipv4) return fail(ipv4.error());
    return serialize_ipv4(*ipv4);
  }
  // 9. A domain.
  return ascii_domain;
}

// ---------------------------------------------------------------------------
// The basic URL parser

class Parser {
 public:
  // Keeps a view, a pointer and a reference and owns none of them, so input, base and url must
  // outlive the parser. run() does not reset the position, so a parser is good for one run.
  Parser(CodePointView input, const Url* base, Url& url, std::optional<State> state_override)
      : input_(input), base_(base), url_(url), override_(state_override) {}

  // Runs the state machine; returns failure text, or nothing on success (a
  // plain "return" with a state override also counts as success).
  Result<void> run();

 private:
  // Asked afresh each time because the scheme of url_ changes while run() works.
  bool special() const { return is_special_scheme(url_.scheme); }
  char32_t at(ptrdiff_t p) const {
    return (p >= 0 && static_cast<size_t>(p) < input_.size()) ? input_[p] : kEof;
  }
  // "remaining starts with"; `remaining` is the input after the pointer.
  bool remaining_starts_with(char32_t a) const { return at(pointer_ + 1) == a; }
  bool remaining_starts_with_two_hex() const {
    return is_ascii_hex_digit(at(pointer_ + 1)) && is_ascii_hex_digit(at(pointer_ + 2));
  }
  // Includes the current code point, unlike the remaining_ helpers, which start one later.
  CodePointView from_pointer() const {
    size_t p = static_cast<size_t>(pointer_);
    return p < input_.size() ? input_.substr(p) : CodePointView{};
  }
  // Neither copy helper tests base_, so the calling state must have made sure that it is set.
  void copy_authority_from_base() {
    url_.username = base_->username;
    url_.password = base_->password;
    url_.host = base_->host;
    url_.port = base_->port;
  }

  // "set url's path to a clone of base's path, and url's query to base's query"
  void copy_path_and_query_from_base() {
    url_.path = base_->path;
    // Both forms of the path have to be copied together, because path_string() prefers opaque_path
    // whenever it is set.
    url_.opaque_path = base_->opaque_path;
    url_.query = base_->query;
  }

  CodePointView input_;
  const Url* base_;
  Url& url_;
  // When set, run() starts in this state and edits an existing URL. The scheme, host and port
  // states then return as soon as their own part is done.
  std::optional<State> override_;
  // Signed because it may drop to -1: a state that wants its code point read again steps back by
  // one, and the increment at the end of the loop cancels that.
  ptrdiff_t pointer_ = 0;
};

Result<void> Parser::run() {
  State state = override_.value_or(State::SchemeStart);
  // Text collected by the current state. It has to be cleared on leaving the state unless the next
  // one is to go on with it, as with a drive letter passed from FileHost to Path.
  CodePoints buffer;
  bool at_sign_seen = false;
  // Between "[" and "]" a colon belongs to an IPv6 address and does not start a port.
  bool inside_brackets = false;
  bool password_token_seen = false;
  const ptrdiff_t n = static_cast<ptrdiff_t>(input_.size());

  for (;;) {
    const char32_t c = at(pointer_);
    switch (state) {
      case State::SchemeStart:
        // scheme start state
        if (is_ascii_alpha(c)) {
          buffer.push_back(ascii_lower(c));
          state = State::Scheme;
        } else if (!override_) {
          state = State::NoScheme;
          // Without the step back NoScheme would miss the first code point.
          --pointer_;
        } else {
          return fail("invalid scheme");
        }
        break;

      case State::Scheme:
        // scheme state
        if (is_ascii_alphanumeric(c) || c == '+' || c == '-' || c == '.') {
          buffer.push_back(ascii_lower(c));
        } else if (c == ':') {
          std::string new_scheme = encode_utf8(buffer);
          if (override_) {
            // A setter may not move a URL between special and not special,
            // nor give a URL with credentials, a port or an empty host a
            // file scheme (or take it away).
            bool buffer_special = is_special_scheme(new_scheme);
            // These refusals return before the new scheme is stored, so the URL stays unchanged
            // and no error is reported.
            if (special() != buffer_special) return {};
            if ((url_.includes_credentials() || url_.port) && new_scheme == "file") return {};
            if (url_.scheme == "file" && url_.host && url_.host->empty()) return {};
          }
          url_.scheme = std::move(new_scheme);
          if (override_) {
            // The port may be the default of the new scheme: http on port 443 that turns into
            // https is left without a port.
            if (url_.port && url_.port == default_port(url_.scheme)) url_.port.reset();
            return {};
          }
          buffer.clear();
          if (url_.scheme == "file") {
            state = State::File;
          } else if (special() && base_ && base_->scheme == url_.scheme) {
            // With the same special scheme as the base the input may still be relative:
            // "https:page" resolves against an https base.
            state = State::SpecialRelativeOrAuthority;
          } else if (special()) {
            state = State::SpecialAuthoritySlashes;
          } else if (remaining_starts_with('/')) {
            state = State::PathOrAuthority;
            ++pointer_;
          } else {
            url_.opaque_path = std::string();
            url_.path.clear();
            state = State::OpaquePath;
          }
        } else if (!override_) {
          // No scheme after all: start over from the first code point.
          buffer.clear();
          state = State::NoScheme;
          // The increment turns this into position 0. "foo/bar" is read as a scheme up to the "/"
          // and then once more as a relative path.
          pointer_ = -1;
        } else {
          return fail("invalid scheme");
        }
        break;

      case State::NoScheme:
        // no scheme state
        if (!base_ || (base_->has_opaque_path() && c != '#')) {
          // There are no segments to resolve against in an opaque path, so such a base accepts
          // nothing but a fragment, such as "#x".
          return fail("relative URL without a base");  // missing-scheme-non-relative-URL
        } else if (base_->has_opaque_path() && c == '#') {
          url_.scheme = base_->scheme;
          copy_path_and_query_from_base();
          url_.fragment = std::string();
          state = State::Fragment;
        } else if (base_->scheme != "file") {
          state = State::Relative;
          --pointer_;
        } else {
          state = State::File;
          --pointer_;
        }
        break;

      case State::SpecialRelativeOrAuthority:
        // special relative or authority state
        if (c == '/' && remaining_starts_with('/')) {
          // Both slashes are needed to name a new host; "https:/p" on an https base stays
          // relative.
          state = State::SpecialAuthorityIgnoreSlashes;
          ++pointer_;
        } else {
          state = State::Relative;
          --pointer_;
        }
        break;

      case State::PathOrAuthority:
        // path or authority state
        if (c == '/') {
          state = State::Authority;
        } else {
          state = State::Path;
          --pointer_;
        }
        break;

      case State::Relative:
        // relative state (base's scheme is not "file"). Only a state
        // override can get here without a base.
        if (!base_) return fail("relative URL without a base");
        // Has to be set before special() is asked below, since it looks at the scheme of url_.
        url_.scheme = base_->scheme;
        if (c == '/') {
          state = State::RelativeSlash;
        } else if (special() && c == '\\') {
          state = State::RelativeSlash;  // invalid-reverse-solidus
        } else {
          // All is taken from the base first and then replaced from where the input begins: "?q"
          // keeps the path, "#f" keeps path and query, and empty input loses only the fragment of
          // the base.
          copy_authority_from_base();
          copy_path_and_query_from_base();
          if (c == '?') {
            url_.query = std::string();
            state = State::Query;
          } else if (c == '#') {
            url_.fragment = std::string();
            state = State::Fragment;
          } else if (c != kEof) {
            url_.query.reset();
            // The new path takes the place of the base's last segment: "c" on "/a/b" gives "/a/c".
            shorten_path(url_);
            state = State::Path;
            --pointer_;
          }
        }
        break;

      case State::RelativeSlash:
        // relative slash state
        if (!base_) return fail("relative URL without a base");
        if (special() && (c == '/' || c == '\\')) {
          state = State::SpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {
          state = State::Authority;
        } else {
          // Path and query are not copied here, so "/p" replaces both and keeps only the
          // authority.
          copy_authority_from_base();
          state = State::Path;
          --pointer_;
        }
        break;

      case State::SpecialAuthoritySlashes:
        // special authority slashes state
        if (c == '/' && remaining_starts_with('/')) {
          state = State::SpecialAuthorityIgnoreSlashes;
          ++pointer_;
        } else {
          state = State::SpecialAuthorityIgnoreSlashes;
          // Without "//" the current code point may already belong to the host, so it is read
          // again: "https:h" without a base still gets the host "h".
          --pointer_;
        }
        break;

      case State::SpecialAuthorityIgnoreSlashes:
        // special authority ignore slashes state
        if (c != '/' && c != '\\') {
          state = State::Authority;
          --pointer_;
        }
        break;

      case State::Authority:
        // authority state
        if (c == '@') {
          // invalid-credentials; a second "@" belongs to the userinfo.
          if (at_sign_seen) buffer.insert(0, U"%40");
          // For "a@b@h" the first "@" stores "a" and the second finds "b" in the buffer, which is
          // stored as "%40b", so the username is "a%40b" and the host "h".
          at_sign_seen = true;
          // The first ":" splits the name from the password and is not stored. Later ones belong
          // to the password: "u:p:q@" gives "u" and "p%3Aq".
          for (char32_t cp : buffer) {
            if (cp == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            percent_encode_cp(password_token_seen ? url_.password : url_.username, cp,
                              EncodeSet::Userinfo);
          }
          buffer.clear();
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
          if (at_sign_seen && buffer.empty()) return fail("empty host");  // host-missing
          pointer_ -= static_cast<ptrdiff_t>(buffer.size()) + 1;
          buffer.clear();
          state = State::Host;
        } else {
          buffer.push_back(c);
        }
        break;

      case State::Host:
      case State::Hostname:
        // host state, hostname state
        if (override_ && url_.scheme == "file") {
          --pointer_;
          state = State::FileHost;
        } else if (c == ':' && !inside_brackets) {
          if (buffer.empty()) return fail("empty host");  // host-missing
          // set_hostname takes no port, so "h:80" is refused as a whole and the old host stays.
          if (override_ == State::Hostname) return fail("invalid host");
          auto host = host_parse(buffer, !special());
          if (!host) return fail(host.error());
          // Stored before the port is read: if a bad port follows in set_host, the call fails
          // there but the new host stays.
          url_.host = std::move(*host);
          buffer.clear();
          state = State::Port;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
          --pointer_;
          if (special() && buffer.empty()) return fail("empty host");  // host-missing
          if (override_ && buffer.empty() && (url_.includes_credentials() || url_.port)) {
            return fail("invalid host");
          }
          auto host = host_parse(buffer, !special());
          if (!host) return fail(host.error());
          url_.host = std::move(*host);
          buffer.clear();
          state = State::PathStart;
          if (override_) return {};
        } else {
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
          buffer.push_back(c);
        }
        break;

      case State::Port:
        // port state
        if (is_ascii_digit(c)) {
          buffer.push_back(c);
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\') ||
                   override_) {
          if (!buffer.empty()) {
            uint32_t port = 0;
            for (char32_t d : buffer) {
              port = port * 10 + (d - '0');
              // Tested after each digit, so the value stays at or below 655359 and cannot
              // overflow. Leading zeros do no harm: "00080" is 80.
              if (port > 65535) return fail("invalid port number");  // port-out-of-range
            }
            auto dp = default_port(url_.scheme);
            if (dp && *dp == port) {
              url_.port.reset();
            } else {
              url_.port = static_cast<uint16_t>(port);
            }
            buffer.clear();
            if (override_) return {};
          }
          if (override_) return fail("invalid port number");
          state = State::PathStart;
          --pointer_;
        } else {
          return fail("invalid port number");  // port-invalid
        }
        break;

      case State::File:
        // file state
        url_.scheme = "file";
        url_.host = std::string();
        if (c == '/' || c == '\\') {
          state = State::FileSlash;
        } else if (base_ && base_->scheme == "file") {
          url_.host = base_->host;
          copy_path_and_query_from_base();
          if (c == '?') {
            url_.query = std::string();
            state = State::Query;
          } else if (c == '#') {
            url_.fragment = std::string();
            state = State::Fragment;
          } else if (c != kEof) {
            url_.query.reset();
            if (!starts_with_windows_drive_letter(from_pointer())) {
              shorten_path(url_);
            } else {
              // file-invalid-Windows-drive-letter: a drive letter quirk.
              url_.path.clear();
            }
            state = State::Path;
            --pointer_;
          }
        } else {
          state = State::Path;
          --pointer_;
        }
        break;

      case State::FileSlash:
        // file slash state
        if (c == '/' || c == '\\') {
          state = State::FileHost;
        } else {
          if (base_ && base_->scheme == "file") {
            url_.host = base_->host;
            if (!starts_with_windows_drive_letter(from_pointer()) && !base_->path.empty() &&
                is_normalized_windows_drive_letter(base_->path[0])) {
              url_.path.push_back(base_->path[0]);  // a drive letter quirk
            }
          }
          state = State::Path;
          --pointer_;
        }
        break;

      case State::FileHost:
        // file host state
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          --pointer_;
          if (!override_ && is_windows_drive_letter(buffer)) {
            // file-invalid-Windows-drive-letter-host: the buffer is kept
            // and becomes the first path segment.
            state = State::Path;
          } else if (buffer.empty()) {
            url_.host = std::string();
            if (override_) return {};
            state = State::PathStart;
          } else {
            auto host = host_parse(buffer, !special());
            if (!host) return fail(host.error());
            if (*host == "localhost") host->clear();
            url_.host = std::move(*host);
            if (override_) return {};
            buffer.clear();
            state = State::PathStart;
          }
        } else {
          buffer.push_back(c);
        }
        break;

      case State::PathStart:
        // path start state
        if (special()) {
          state = State::Path;
          if (c != '/' && c != '\\') --pointer_;
        } else if (!override_ && c == '?') {
          url_.query = std::string();
          state = State::Query;
        } else if (!override_ && c == '#') {
          url_.fragment = std::string();
          state = State::Fragment;
        } else if (c != kEof) {
          state = State::Path;
          if (c != '/') --pointer_;
        } else if (override_ && !url_.host) {
          // Without a host an emptied path keeps one empty segment: set_pathname("") on "x:/a"
          // gives "x:/".
          url_.path.emplace_back();
        }
        break;

      case State::Path: {
        // path state
        const bool slash = c == '/' || (special() && c == '\\');
        // With an override "?" and "#" are part of the path and get encoded, so
        // set_pathname("/a?b") gives "/a%3Fb".
        if (c == kEof || slash || (!override_ && (c == '?' || c == '#'))) {
          if (is_double_dot_segment(buffer)) {
            shorten_path(url_);
            // Dots at the end name a directory, and the empty segment gives it the closing slash:
            // "/a/b/.." becomes "/a/".
            if (!slash) url_.path.emplace_back();
          } else if (is_single_dot_segment(buffer) && !slash) {
            // "/a/." becomes "/a/". A "." followed by a slash matches none of these branches and
            // simply disappears.
            url_.path.emplace_back();
          } else if (!is_single_dot_segment(buffer)) {
            if (url_.scheme == "file" && url_.path.empty() && is_windows_drive_letter(buffer)) {
              buffer[1] = ':';  // a drive letter quirk
            }
            url_.path.push_back(encode_utf8(buffer));
          }
          buffer.clear();
          if (c == '?') {
            url_.query = std::string();
            state = State::Query;
          }
          if (c == '#') {
            url_.fragment = std::string();
            state = State::Fragment;
          }
        } else {
          // invalid-URL-unit checks are validation errors only.
          std::string encoded;
          // Encoded on the way in, so the buffer is pure ASCII when the segment is tested and
          // stored. "%" is kept, which lets the dot tests find "%2e".
          percent_encode_cp(encoded, c, EncodeSet::Path);
          append_ascii(buffer, encoded);
        }
        break;
      }

      case State::OpaquePath:
        // opaque path state
        if (!url_.opaque_path) url_.opaque_path = std::string();
        if (c == '?') {
          url_.query = std::string();
          state = State::Query;
        } else if (c == '#') {
          url_.fragment = std::string();
          state = State::Fragment;
        } else if (c == ' ') {
          // A space right before "?" or "#" is encoded so that the path can
          // never end in a space once query or fragment go away.
          if (remaining_starts_with('?') || remaining_starts_with('#')) {
            *url_.opaque_path += "%20";
          } else {
            url_.opaque_path->push_back(' ');
          }
        } else if (c != kEof) {
          percent_encode_cp(*url_.opaque_path, c, EncodeSet::C0Control);
        }
        break;

      case State::Query:
        // query state (the encoding is always UTF-8 here)
        if ((!override_ && c == '#') || c == kEof) {
          // The text is appended, so the query must be empty on entry; the states that lead here
          // and set_search reset it first, which also removes a query copied from the base.
          if (!url_.query) url_.query = std::string();
          percent_encode_cps(*url_.query, buffer,
                             special() ? EncodeSet::SpecialQuery : EncodeSet::Query);
          buffer.clear();
          if (c == '#') {
            url_.fragment = std::string();
            state = State::Fragment;
          }
        } else if (c != kEof) {
          // With an override "#" lands here as well and ends up as "%23".
          buffer.push_back(c);
        }
        break;

      case State::Fragment:
        // fragment state
        if (c != kEof) {
          if (!url_.fragment) url_.fragment = std::string();
          percent_encode_cp(*url_.fragment, c, EncodeSet::Fragment);
        }
        break;
    }
    // Tested before the increment: a state that stepped back at the end leaves n - 1 and so gets
    // its successor one more turn on kEof.
    if (pointer_ >= n) break;
    ++pointer_;
  }
  return {};
}

// Input preprocessing: decode, strip leading/trailing C0 control or space
// (only for a fresh URL), and remove all ASCII tab or newline.
CodePoints preprocess(std::string_view input, bool fresh_url) {
  CodePoints cps = decode_utf8_lossy(input);
  CodePointView view = cps;
  // Setters keep the spaces at both ends: set_hash(" a") stores "%20a".
  if (fresh_url) {
    while (!view.empty() && is_c0_control_or_space(view.front())) view.remove_prefix(1);
    while (!view.empty() && is_c0_control_or_space(view.back())) view.remove_suffix(1);
  }
  CodePoints out;
  out.reserve(view.size());
  for (char32_t c : view) {
    // Tabs and newlines vanish wherever they stand, even within the scheme or the host.
    if (!is_ascii_tab_or_newline(c)) out.push_back(c);
  }
  return out;
}

}  // namespace

bool is_forbidden_host_code_point(char32_t c) {
  switch (c) {
    case 0x00:
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

bool is_forbidden_domain_code_point(char32_t c) {
  return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// ---------------------------------------------------------------------------
// Public functions

bool is_special_scheme(std::string_view scheme) {
  for (const auto& s : kSpecialSchemes) {
    if (s.name == scheme) return true;
  }
  return false;
}

std::optional<uint16_t> default_port(std::string_view scheme) {
  for (const auto& s : kSpecialSchemes) {
    if (s.name == scheme) return s.port;
  }
  return std::nullopt;
}

void percent_encode_append(std::string& out, std::string_view input, EncodeSet set,
                           bool space_as_plus) {
  // Bytes that are not valid UTF-8 come out as an encoded U+FFFD, "%EF%BF%BD".
  for (char32_t cp : decode_utf8_lossy(input)) percent_encode_cp(out, cp, set, space_as_plus);
}

std::string utf8_percent_encode(std::string_view input, EncodeSet set) {
  std::string out;
  // Only the form set writes a space as "+". It encodes a real "+" as "%2B", so the two stay
  // distinct.
  percent_encode_append(out, input, set, set == EncodeSet::FormUrlencoded);
  return out;
}

std::string percent_decode(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  for (size_t i = 0; i < input.size(); ++i) {
    char ch = input[i];
    // An incomplete or malformed escape is copied as it stands: "%41%4" gives "A%4". The result is
    // raw bytes and need not be valid UTF-8.
    if (ch == '%' && i + 2 < input.size() &&
        is_ascii_hex_digit(static_cast<unsigned char>(input[i + 1])) &&
        is_ascii_hex_digit(static_cast<unsigned char>(input[i + 2]))) {
      out.push_back(static_cast<char>(hex_value(static_cast<unsigned char>(input[i + 1])) * 16 +
                                      hex_value(static_cast<unsigned char>(input[i + 2]))));
      // With the loop's own increment this passes the whole escape. Output is not decoded again,
      // so "%2541" gives "%41".
      i += 2;
    } else {
      out.push_back(ch);
    }
  }
  return out;
}

Result<std::string> parse_host(std::string_view input, bool is_opaque) {
  return host_parse(decode_utf8_lossy(input), is_opaque);
}

bool ends_in_a_number(std::string_view ascii_domain) { return ends_in_number(ascii_domain); }

Result<Url> parse(std::string_view input, const Url* base) {
  // Needs a name of its own, because the parser keeps only a view of it.
  CodePoints cps = preprocess(input, true);
  Url url;
  Parser parser(cps, base, url, std::nullopt);
  auto result = parser.run();
  if (!result) return fail(result.error());
  return url;
}

Result<void> parse_with_override(std::string_view input, Url& url, State state_override) {
  // Works on url in place without a base, so parts stored before a failure stay changed.
  CodePoints cps = preprocess(input, false);
  Parser parser(cps, nullptr, url, state_override);
  return parser.run();
}

// ---------------------------------------------------------------------------
// Url

bool Url::is_special() const { return is_special_scheme(scheme); }

bool Url::cannot_have_username_password_port() const {
  return !host || host->empty() || scheme == "file";
}

std::string Url::path_string() const {
  if (opaque_path) return *opaque_path;
  std::string out;
  for (const auto& segment : path) {
    // Each segment brings its own leading slash: "a" and "" print as "/a/", and an empty list
    // prints nothing.
    out.push_back('/');
    out += segment;
  }
  return out;
}

std::string Url::href(bool exclude_fragment) const {
  std::string out = scheme + ":";
  if (host) {
    out += "//";
    if (includes_credentials()) {
      out += username;
      // An empty password leaves no trace: "u:@h" prints as "u@h".
      if (!password.empty()) out += ":" + password;
      out.push_back('@');
    }
    out += *host;
    if (port) out += ":" + std::to_string(*port);
  }
  // "/." keeps a path that starts with an empty segment from reading as a host.
  if (!host && !opaque_path && path.size() > 1 && path[0].empty()) out += "/.";
  out += path_string();
  // A query that is set but empty still prints its "?", while search() reports it as "".
  if (query) out += "?" + *query;
  if (!exclude_fragment && fragment) out += "#" + *fragment;
  return out;
}

std::string Url::origin() const {
  if (scheme == "blob") {
    auto path_url = parse(path_string());
    if (path_url &&
        (path_url->scheme == "http" || path_url->scheme == "https" || path_url->scheme == "file")) {
      return path_url->origin();
    }
    return "null";
  }
  if (scheme == "ftp" || scheme == "http" || scheme == "https" || scheme == "ws" ||
      scheme == "wss") {
    std::string out = scheme + "://" + host.value_or("");
    if (port) out += ":" + std::to_string(*port);
    return out;
  }
  // "file" is left to the implementation: an opaque origin. Others are opaque.
  return "null";
}

bool Url::can_be_relative_to(const Url& base) const {
  // Against an opaque path the parser accepts only a fragment, so such a base is ruled out. Host
  // and port are compared as optionals: no host differs from an empty one.
  return !base.has_opaque_path() && scheme == base.scheme && host == base.host && port == base.port;
}

std::string Url::protocol() const { return scheme + ":"; }

std::string Url::host_with_port() const {
  if (!host) return "";
  if (!port) return *host;
  return *host + ":" + std::to_string(*port);
}

std::string Url::hostname() const { return host.value_or(""); }

std::string Url::port_string() const { return port ? std::to_string(*port) : ""; }

std::string Url::search() const {
  if (!query || query->empty()) return "";
  return "?" + *query;
}

std::string Url::hash() const {
  if (!fragment || fragment->empty()) return "";
  return "#" + *fragment;
}

Result<void> Url::set_href(std::string_view value) {
  // There is no base here, so value must be absolute. The assignment follows a successful parse
  // only, so a failure leaves this URL as it was.
  auto parsed = parse(value);
  if (!parsed) return fail(parsed.error());
  *this = std::move(*parsed);
  return {};
}

void Url::set_protocol(std::string_view value) {
  std::string input(value);
  // The scheme state needs a colon to finish and would fail at the end of input without it. If
  // value has its own, parsing stops at the first: "https:x" sets "https".
  input.push_back(':');
  (void)parse_with_override(input, *this, State::SchemeStart);
}

void Url::set_username(std::string_view value) {
  if (cannot_have_username_password_port()) return;
  // ":" and "@" are encoded too, so "a:b" is stored as "a%3Ab" and does not read back as name and
  // password.
  username = utf8_percent_encode(value, EncodeSet::Userinfo);
}

void Url::set_password(std::string_view value) {
  if (cannot_have_username_password_port()) return;
  password = utf8_percent_encode(value, EncodeSet::Userinfo);
}

void Url::set_host(std::string_view value) {
  if (has_opaque_path()) return;
  (void)parse_with_override(value, *this, State::Host);
}

void Url::set_hostname(std::string_view value) {
  if (has_opaque_path()) return;
  (void)parse_with_override(value, *this, State::Hostname);
}

void Url::set_port(std::string_view value) {
  if (cannot_have_username_password_port()) return;
  // Handled here because the port state treats a number without digits as a failure under an
  // override.
  if (value.empty()) {
    port.reset();
    return;
  }
  (void)parse_with_override(value, *this, State::Port);
}

void Url::set_pathname(std::string_view value) {
  if (has_opaque_path()) return;
  // The path state appends segments, so the old ones have to go first.
  path.clear();
  (void)parse_with_override(value, *this, State::PathStart);
}

void Url::set_search(std::string_view value) {
  // An empty value removes the query, whereas "?" alone leaves one that is set but empty.
  if (value.empty()) {
    query.reset();
    return;
  }
  if (value.front() == '?') value.remove_prefix(1);
  query = std::string();
  (void)parse_with_override(value, *this, State::Query);
}

void Url::set_hash(std::string_view value) {
  if (value.empty()) {
    fragment.reset();
    return;
  }
  if (value.front() == '#') value.remove_prefix(1);
  // The fragment state appends to what is there, so the old text must be cleared before it runs.
  fragment = std::string();
  (void)parse_with_override(value, *this, State::Fragment);
}

}  // namespace tavorin::url
