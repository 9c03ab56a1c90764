#pragma once
// WHATWG URL Pattern Standard: URL patterns built from a constructor string
// ("https://*.example.com/api/:name") or from per-component patterns, and
// matched against URLs component by component.
//
// A UrlPattern is an immutable value; copies share the compiled expressions,
// and test/exec may run on several threads at once.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/result.h"
#include "support/url.h"
#include "support/url_pattern_regex.h"

namespace tavorin {

namespace url_pattern {
struct Options;
}

// The URLPatternInit dictionary: a pattern (or, for matching, a URL) given
// component by component. Absent members are nullopt.
struct UrlPatternInit {
  std::optional<std::string> protocol;
  std::optional<std::string> username;
  std::optional<std::string> password;
  std::optional<std::string> hostname;
  std::optional<std::string> port;
  std::optional<std::string> pathname;
  std::optional<std::string> search;
  std::optional<std::string> hash;
  std::optional<std::string> base_url;

  bool operator==(const UrlPatternInit&) const = default;
};

struct UrlPatternOptions {
  bool ignore_case = false;  // applies to pathname, search and hash
};

struct UrlPatternComponentResult {
  std::string input;
  // Group name -> matched text, in pattern order; nullopt for an optional
  // group that did not participate.
  std::vector<std::pair<std::string, std::optional<std::string>>> groups;

  // The value of the named group, or nullopt when absent or unmatched.
  std::optional<std::string> group(std::string_view name) const;
};

struct UrlPatternResult {
  UrlPatternComponentResult protocol;
  UrlPatternComponentResult username;
  UrlPatternComponentResult password;
  UrlPatternComponentResult hostname;
  UrlPatternComponentResult port;
  UrlPatternComponentResult pathname;
  UrlPatternComponentResult search;
  UrlPatternComponentResult hash;
};

class UrlPattern {
 public:
  // From a constructor string, relative to `base_url` when given. A string
  // without a protocol needs a base URL.
  static Result<UrlPattern> create(std::string_view constructor_string,
                                   std::optional<std::string_view> base_url = std::nullopt,
                                   UrlPatternOptions options = {});
  // From per-component patterns; absent components become "*" (or come
  // from init.base_url, as the standard describes).
  static Result<UrlPattern> create(const UrlPatternInit& init, UrlPatternOptions options = {});

  // Matches a URL string (resolved against `base_url` when given); an
  // unparsable input or base does not match.
  bool test(std::string_view input, std::optional<std::string_view> base_url = std::nullopt) const;
  bool test(const UrlPatternInit& input) const;
  bool test(const url::Url& input) const;
  std::optional<UrlPatternResult> exec(
      std::string_view input, std::optional<std::string_view> base_url = std::nullopt) const;
  std::optional<UrlPatternResult> exec(const UrlPatternInit& input) const;
  std::optional<UrlPatternResult> exec(const url::Url& input) const;

  // The normalised pattern string of each component.
  const std::string& protocol() const { return protocol_.pattern; }
  const std::string& username() const { return username_.pattern; }
  const std::string& password() const { return password_.pattern; }
  const std::string& hostname() const { return hostname_.pattern; }
  const std::string& port() const { return port_.pattern; }
  const std::string& pathname() const { return pathname_.pattern; }
  const std::string& search() const { return search_.pattern; }
  const std::string& hash() const { return hash_.pattern; }

  // True when some component uses a custom regular expression group.
  bool has_regexp_groups() const;

 private:
  struct Component {
    std::string pattern;
    url_pattern::EcmaRegex regex;
    std::vector<std::string> names;
    bool has_regexp_groups = false;
  };
  struct Inputs {
    std::string protocol, username, password, hostname, port, pathname, search, hash;
  };
  UrlPattern() = default;
  static Inputs inputs_of(const url::Url& url);
  static std::optional<Inputs> inputs_of(std::string_view input,
                                         std::optional<std::string_view> base_url);
  static std::optional<Inputs> inputs_of(const UrlPatternInit& input);
  std::optional<UrlPatternResult> match(const Inputs& in) const;
  bool matches(const Inputs& in) const;
  static Result<Component> compile(std::string_view input,
                                   Result<std::string> (*encode)(std::string_view),
                                   const url_pattern::Options& options);
  static std::optional<UrlPatternComponentResult> match_component(const Component& c,
                                                                  const std::string& input);

  Component protocol_, username_, password_, hostname_, port_, pathname_, search_, hash_;
};

namespace url_pattern {

// "Parse a constructor string": splits the string into component patterns.
Result<UrlPatternInit> parse_constructor_string(std::string_view input);

enum class InitType { Pattern, Url };
// "Process a URLPatternInit"; `defaults` gives the starting value of each
// component (all absent when creating a pattern, all empty when matching).
Result<UrlPatternInit> process_init(const UrlPatternInit& init, InitType type,
                                    const UrlPatternInit& defaults);

// The standard's encoding callbacks, on a string of scalar values.
Result<std::string> canonicalize_protocol(std::string_view value);
Result<std::string> canonicalize_username(std::string_view value);
Result<std::string> canonicalize_password(std::string_view value);
Result<std::string> canonicalize_hostname(std::string_view value);
Result<std::string> canonicalize_ipv6_hostname(std::string_view value);
Result<std::string> canonicalize_port(std::string_view value,
                                      std::optional<std::string_view> protocol = std::nullopt);
Result<std::string> canonicalize_pathname(std::string_view value);
Result<std::string> canonicalize_opaque_pathname(std::string_view value);
Result<std::string> canonicalize_search(std::string_view value);
Result<std::string> canonicalize_hash(std::string_view value);

}  // namespace url_pattern

}  // namespace tavorin
