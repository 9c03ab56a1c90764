#pragma once
// WHATWG URL Standard: the basic URL parser, the serialisers and origins.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace tavorin::url {

// The parser's states, named as in the standard; a state override starts
// the parser in one of them (URL setters and URL Pattern canonicalisation).
enum class State {
  SchemeStart,
  Scheme,
  NoScheme,
  SpecialRelativeOrAuthority,
  PathOrAuthority,
  Relative,
  RelativeSlash,
  SpecialAuthoritySlashes,
  SpecialAuthorityIgnoreSlashes,
  Authority,
  Host,
  Hostname,
  Port,
  File,
  FileSlash,
  FileHost,
  PathStart,
  Path,
  OpaquePath,
  Query,
  Fragment,
};

struct Url {
  std::string scheme;
  std::string username;
  std::string password;
  std::optional<std::string> host;         // serialised host (domain, IPv4, [IPv6], opaque, empty)
  std::optional<uint16_t> port;            // null when absent or the scheme's default
  std::vector<std::string> path;           // segments, when the path is not opaque
  std::optional<std::string> opaque_path;  // set when the URL has an opaque path
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  bool is_special() const;
  bool has_opaque_path() const { return opaque_path.has_value(); }
  std::string href(bool exclude_fragment = false) const;  // the URL serializer
  std::string path_string() const;                        // the URL path serializer
  // The serialised origin ("null" for opaque origins), e.g. "https://example.com:8443".
  std::string origin() const;
  // "Can be expressed relative to" a base: the base is hierarchical and the
  // scheme, host and port are equal.
  bool can_be_relative_to(const Url& base) const;

  bool includes_credentials() const { return !username.empty() || !password.empty(); }
  // Host null or empty, or scheme "file".
  bool cannot_have_username_password_port() const;

  // The URL API's getters (what `new URL(...)` exposes in a browser).
  std::string protocol() const;        // scheme + ":"
  std::string host_with_port() const;  // hostname[:port], "" without a host
  std::string hostname() const;        // "" without a host
  std::string port_string() const;     // "" when the port is null
  std::string pathname() const { return path_string(); }
  std::string search() const;  // "?" + query, "" when the query is null or empty
  std::string hash() const;    // "#" + fragment, "" when the fragment is null or empty

  // The URL API's setters. Like the API they ignore values that do not
  // apply (the URL stays as the standard leaves it); set_href replaces the
  // whole URL or fails without touching it.
  Result<void> set_href(std::string_view value);
  void set_protocol(std::string_view value);
  void set_username(std::string_view value);
  void set_password(std::string_view value);
  void set_host(std::string_view value);
  void set_hostname(std::string_view value);
  void set_port(std::string_view value);
  void set_pathname(std::string_view value);
  void set_search(std::string_view value);
  void set_hash(std::string_view value);
};

// The basic URL parser. The error text names the first validation error
// that makes parsing fail (for example "invalid host").
Result<Url> parse(std::string_view input, const Url* base = nullptr);

// The basic URL parser with a state override, applied to `url` in place.
// Fails when the standard says to return failure.
Result<void> parse_with_override(std::string_view input, Url& url, State state_override);

// UTS #46 domain to ASCII with the URL Standard's flags (beStrict false).
Result<std::string> domain_to_ascii(std::string_view domain, bool be_strict = false);

// The default port of a special scheme, or nullopt.
std::optional<uint16_t> default_port(std::string_view scheme);

// The URL Standard's percent-encode sets.
enum class EncodeSet {
  C0Control,
  Fragment,
  Query,
  SpecialQuery,
  Path,
  Userinfo,
  Component,
  FormUrlencoded
};
void percent_encode_append(std::string& out, std::string_view input, EncodeSet set,
                           bool space_as_plus = false);
std::string percent_decode(std::string_view input);  // bytes, not checked as UTF-8
// UTF-8 percent-encode a whole string (invalid UTF-8 is read as U+FFFD).
std::string utf8_percent_encode(std::string_view input, EncodeSet set);

// The host parser: the serialised host (domain, IPv4, "[IPv6]" or opaque host).
// `is_opaque` is true for URLs that are not special.
Result<std::string> parse_host(std::string_view input, bool is_opaque);

// The "ends in a number" checker (decides whether a domain is read as IPv4).
bool ends_in_a_number(std::string_view ascii_domain);

// The URL Standard's forbidden host code points, and the forbidden domain
// code points (those, the C0 controls, "%" and U+007F).
bool is_forbidden_host_code_point(char32_t c);
bool is_forbidden_domain_code_point(char32_t c);

// The special schemes with their default ports.
struct SpecialScheme {
  std::string_view name;
  std::optional<uint16_t> port;
};
inline constexpr std::array<SpecialScheme, 6> kSpecialSchemes{{
    {"ftp", 21},
    {"file", std::nullopt},
    {"http", 80},
    {"https", 443},
    {"ws", 80},
    {"wss", 443},
}};

// Whether `scheme` is one of the special schemes (ftp, file, http, https, ws, wss).
bool is_special_scheme(std::string_view scheme);

}  // namespace tavorin::url
