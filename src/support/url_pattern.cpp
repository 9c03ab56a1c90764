/*
 * Compiles a URL pattern into eight component regexes and matches URLs against them. A constructor
 * string is tokenized and cut by a state machine into a UrlPatternInit, which process_init fills
 * in from the base URL. UrlPattern::create then turns absent components into "*" and compiles each
 * one with its own canonicalizer. On the matching side, the inputs_of overloads reduce a URL, a
 * string or an init to eight plain strings without delimiters, which exec matches with captures
 * and test matches without. Patterns and inputs go through the same URL parser states, so both
 * sides compare in the same canonical form.
 */
#include "support/url_pattern.h"

#include <array>

#include "support/url_pattern_parser.h"

namespace tavorin {

namespace url_pattern {

namespace {

// The parse runs once and is kept in a function static. Callers receive a copy, so they can clear
// or overwrite parts of it without affecting the next call.
Result<url::Url> dummy_url() {
  static const Result<url::Url> dummy = url::parse("https://dummy.invalid/");
  if (!dummy) return fail("URL parser unavailable: " + dummy.error());
  return *dummy;
}

}  // namespace

Result<std::string> canonicalize_protocol(std::string_view value) {
  if (value.empty()) return std::string();
  auto parsed = url::parse(std::string(value) + "://dummy.invalid/");
  if (!parsed) return fail("invalid protocol");
  return std::move(parsed->scheme);
}

// Encoding alone is enough here, with no parser run and no failure path: "a:b" becomes "a%3Ab", so
// the colon cannot be mistaken for the one before a password.
Result<std::string> canonicalize_username(std::string_view value) {
  if (value.empty()) return std::string();
  std::string out;
  url::percent_encode_append(out, value, url::EncodeSet::Userinfo);
  return out;
}

Result<std::string> canonicalize_password(std::string_view value) {
  return canonicalize_username(value);
}

// The dummy's https scheme makes the parser treat the value as a domain rather than an opaque
// host, so "EXAMPLE.com" becomes "example.com". An empty value returns early and stays empty
// instead of failing as a missing host.
Result<std::string> canonicalize_hostname(std::string_view value) {
  if (value.empty()) return std::string();
  auto dummy = dummy_url();
  if (!dummy) return fail(dummy.error());
  if (auto r = url::parse_with_override(value, *dummy, url::State::Hostname); !r)
    return fail("invalid hostname");
  return dummy->host.value_or("");
}

// This checks characters, not the address as a whole, because a pattern can hand over just a piece
// of one, such as "[2001:DB8:", which becomes "[2001:db8:". Hex digits, brackets and colons pass,
// and another character, a dot included, is an error.
Result<std::string> canonicalize_ipv6_hostname(std::string_view value) {
  std::string result;
  result.reserve(value.size());
  for (char c : value) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex && c != '[' && c != ']' && c != ':') return fail("invalid IPv6 hostname");
    result.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  return result;
}

Result<std::string> canonicalize_port(std::string_view value,
                                      std::optional<std::string_view> protocol) {
  if (value.empty()) return std::string();
  // A blank URL record, not the https dummy: without a protocol no port is
  // anyone's default ("443*" stays "443*").
  url::Url blank;
  // With the scheme set, the parser drops that scheme's default port: "443" under "https" leaves
  // port null and the result is "", while "8443" is kept.
  if (protocol) blank.scheme = std::string(*protocol);
  if (auto r = url::parse_with_override(value, blank, url::State::Port); !r)
    return fail("invalid port");
  return blank.port ? std::to_string(*blank.port) : std::string();
}

// A value without a leading slash is parsed behind "/-" and the two characters are cut off again.
// "foo/bar" is parsed as "/-foo/bar" and returns as "foo/bar". The "-" also keeps a leading dot
// from forming a dot segment of its own: "./a" becomes "/-./a" and comes back unchanged.
Result<std::string> canonicalize_pathname(std::string_view value) {
  if (value.empty()) return std::string();
  const bool leading_slash = value[0] == '/';
  std::string modified = leading_slash ? "" : "/-";
  modified += value;
  auto dummy = dummy_url();
  if (!dummy) return fail(dummy.error());
  // The dummy's path already holds one empty segment, and the parser appends to the list, so
  // without this "/a" would come out as "//a".
  dummy->path.clear();
  if (auto r = url::parse_with_override(modified, *dummy, url::State::PathStart); !r)
    return fail("invalid pathname");
  std::string result = dummy->path_string();
  // Dot segments can remove the prefix itself: "a/.." is parsed as "/-a/.." and collapses to "/",
  // which is shorter than two characters, so the result is empty.
  if (!leading_slash) result = result.size() >= 2 ? result.substr(2) : std::string();
  return result;
}

// Used for schemes that are not special. An opaque path is not split into segments, so "a/../b"
// keeps its dots, unlike in canonicalize_pathname.
Result<std::string> canonicalize_opaque_pathname(std::string_view value) {
  if (value.empty()) return std::string();
  auto dummy = dummy_url();
  if (!dummy) return fail(dummy.error());
  dummy->path.clear();
  // Setting the optional, even to an empty string, is what marks the URL as having an opaque path.
  dummy->opaque_path = std::string();
  if (auto r = url::parse_with_override(value, *dummy, url::State::OpaquePath); !r)
    return fail("invalid pathname");
  return dummy->path_string();
}

// Expects the value without its leading "?", which process_init strips. The dummy's special scheme
// selects the special-query encode set, so an apostrophe is encoded as "%27".
Result<std::string> canonicalize_search(std::string_view value) {
  if (value.empty()) return std::string();
  auto dummy = dummy_url();
  if (!dummy) return fail(dummy.error());
  dummy->query = std::string();
  if (auto r = url::parse_with_override(value, *dummy, url::State::Query); !r)
    return fail("invalid search");
  return dummy->query.value_or("");
}

// Expects the value without its leading "#". The fragment starts as a present, empty string, so
// the parser has something to append to.
Result<std::string> canonicalize_hash(std::string_view value) {
  if (value.empty()) return std::string();
  auto dummy = dummy_url();
  if (!dummy) return fail(dummy.error());
  dummy->fragment = std::string();
  if (auto r = url::parse_with_override(value, *dummy, url::State::Fragment); !r)
    return fail("invalid hash");
  return dummy->fragment.value_or("");
}

// ---------------------------------------------------------------------------
// Constructor string parser

namespace {

// Init, Authority and Done have no component of their own. Init lasts until a protocol is found or
// ruled out, and Authority scans ahead to learn whether credentials come before the host.
enum class CsState {
  Init,
  Protocol,
  Authority,
  Username,
  Password,
  Hostname,
  Port,
  Pathname,
  Search,
  Hash,
  Done
};

// Declared early because the parser below needs it, while its definition depends on helpers
// further down. Both sit in the same unnamed namespace, so this is one function.
Result<bool> protocol_component_matches_special_scheme(std::string_view protocol_pattern);

class ConstructorStringParser {
 public:
  // The tokens must come from this same input, because their index values are used as code point
  // offsets into it.
  ConstructorStringParser(std::u32string input, std::vector<Token> tokens)
      : input_(std::move(input)), tokens_(std::move(tokens)) {}

  // Good for one call, since it moves the result out. Each round assumes a step of one token.
  // change_state and rewind set the step to 0, so the token they land on is examined again under
  // the new state.
  Result<UrlPatternInit> run() {
    while (token_index_ < tokens_.size()) {
      token_increment_ = 1;
      if (tokens_[token_index_].type == TokenType::End) {
        // No protocol suffix was found, so the string is relative. Scanning restarts at the first
        // token, which decides the component: "#a" is a hash, "?a" a search, and the rest a
        // pathname.
        if (state_ == CsState::Init) {
          rewind();
          if (is_hash_prefix()) {
            change_state(CsState::Hash, 1);
          } else if (is_search_prefix()) {
            change_state(CsState::Search, 1);
          } else {
            change_state(CsState::Pathname, 0);
          }
          token_index_ += token_increment_;
          continue;
        }
        if (state_ == CsState::Authority) {
          rewind_and_set_state(CsState::Hostname);
          token_index_ += token_increment_;
          continue;
        }
        change_state(CsState::Done, 0);
        break;
      }
      // Delimiters inside a {...} group are pattern text, so "{a/b}" does not start a pathname.
      // The End token is tested before this, so an unclosed group still finishes the loop.
      if (is_group_open()) {
        ++group_depth_;
        token_index_ += token_increment_;
        continue;
      }
      if (group_depth_ > 0) {
        if (is_group_close()) {
          --group_depth_;
        } else {
          token_index_ += token_increment_;
          continue;
        }
      }
      switch (state_) {
        case CsState::Init:
          // Nothing is stored yet. The rewind lets the Protocol state reach the same ":" and cut
          // the text before it.
          if (is_protocol_suffix()) rewind_and_set_state(CsState::Protocol);
          break;
        case CsState::Protocol:
          if (is_protocol_suffix()) {
            // This has to come before change_state, which moves the start of the component and
            // also reads the flag when it picks a default pathname.
            auto special = protocol_component_matches_special_scheme(make_component_string());
            if (!special) return fail(special.error());
            protocol_matches_special_scheme_ = *special;
            CsState next_state = CsState::Pathname;
            size_t skip = 1;
            // The skip of 3 passes ":" and both slashes. Without slashes, a special scheme still
            // leads to an authority, while "data:foo" goes straight to the pathname "foo".
            if (next_is_authority_slashes()) {
              next_state = CsState::Authority;
              skip = 3;
            } else if (protocol_matches_special_scheme_) {
              next_state = CsState::Authority;
            }
            change_state(next_state, skip);
          }
          break;
        case CsState::Authority:
          // An "@" seen first means credentials come before the host, so the text is read again as
          // a username. A "/", "?" or "#" seen first means there are none.
          if (is_identity_terminator()) {
            rewind_and_set_state(CsState::Username);
          } else if (is_pathname_start() || is_search_prefix() || is_hash_prefix()) {
            rewind_and_set_state(CsState::Hostname);
          }
          break;
        case CsState::Username:
          // The first ":" ends the username. The Password state looks for "@" alone, so later
          // colons stay in the password.
          if (is_password_prefix()) {
            change_state(CsState::Password, 1);
          } else if (is_identity_terminator()) {
            change_state(CsState::Hostname, 1);
          }
          break;
        case CsState::Password:
          if (is_identity_terminator()) change_state(CsState::Hostname, 1);
          break;
        case CsState::Hostname:
          // The depth keeps colons inside an IPv6 address from starting a port. In "[::1]:80" the
          // first two colons are at depth 1 and the last is at depth 0, so the port is "80".
          if (is_ipv6_open()) {
            ++hostname_ipv6_bracket_depth_;
          } else if (is_ipv6_close()) {
            --hostname_ipv6_bracket_depth_;
          } else if (is_port_prefix() && hostname_ipv6_bracket_depth_ == 0) {
            change_state(CsState::Port, 1);
          } else if (is_pathname_start()) {
            change_state(CsState::Pathname, 0);
          } else if (is_search_prefix()) {
            change_state(CsState::Search, 1);
          } else if (is_hash_prefix()) {
            change_state(CsState::Hash, 1);
          }
          break;
        case CsState::Port:
          if (is_pathname_start()) {
            change_state(CsState::Pathname, 0);
          } else if (is_search_prefix()) {
            change_state(CsState::Search, 1);
          } else if (is_hash_prefix()) {
            change_state(CsState::Hash, 1);
          }
          break;
        case CsState::Pathname:
          if (is_search_prefix()) {
            change_state(CsState::Search, 1);
          } else if (is_hash_prefix()) {
            change_state(CsState::Hash, 1);
          }
          break;
        case CsState::Search:
          if (is_hash_prefix()) change_state(CsState::Hash, 1);
          break;
        // Nothing can follow a hash, so further delimiters belong to it until the End token.
        case CsState::Hash:
        case CsState::Done:
          break;
      }
      token_index_ += token_increment_;
    }
    // A host written without a port means the default port. If the port were left absent, create
    // would turn it into "*" and match every port.
    if (result_.hostname && !result_.port) result_.port = std::string();
    return std::move(result_);
  }

 private:
  // Returns null for the states that collect no component, and change_state then stores nothing.
  std::optional<std::string>* field(CsState s) {
    switch (s) {
      case CsState::Protocol:
        return &result_.protocol;
      case CsState::Username:
        return &result_.username;
      case CsState::Password:
        return &result_.password;
      case CsState::Hostname:
        return &result_.hostname;
      case CsState::Port:
        return &result_.port;
      case CsState::Pathname:
        return &result_.pathname;
      case CsState::Search:
        return &result_.search;
      case CsState::Hash:
        return &result_.hash;
      default:
        return nullptr;
    }
  }

  // Closes the current component and opens the next, skipping the delimiter tokens in between. The
  // text must be cut first, because it depends on the old state and token position.
  void change_state(CsState new_state, size_t skip) {
    if (auto* f = field(state_)) *f = make_component_string();
    // Leaving Init fills in nothing, so a relative string can still inherit the earlier components
    // from the base URL. Reaching Done fills in nothing either, so trailing components stay absent
    // and become "*".
    if (state_ != CsState::Init && new_state != CsState::Done) {
      const bool before_host = state_ == CsState::Protocol || state_ == CsState::Authority ||
                               state_ == CsState::Username || state_ == CsState::Password;
      const bool before_path =
          before_host || state_ == CsState::Hostname || state_ == CsState::Port;
      if (before_host &&
          (new_state == CsState::Port || new_state == CsState::Pathname ||
           new_state == CsState::Search || new_state == CsState::Hash) &&
          !result_.hostname) {
        result_.hostname = std::string();
      }
      if (before_path && (new_state == CsState::Search || new_state == CsState::Hash) &&
          !result_.pathname) {
        // A special URL has at least "/" as its path, so an empty pathname could not match one.
        result_.pathname = protocol_matches_special_scheme_ ? "/" : "";
      }
      if ((before_path || state_ == CsState::Pathname) && new_state == CsState::Hash &&
          !result_.search) {
        result_.search = std::string();
      }
    }
    state_ = new_state;
    token_index_ += skip;
    component_start_ = token_index_;
    token_increment_ = 0;
  }

  // Goes back to the start of the current component without storing it, so the same text can be
  // read under another state.
  void rewind() {
    token_index_ = component_start_;
    token_increment_ = 0;
  }
  void rewind_and_set_state(CsState s) {
    rewind();
    state_ = s;
  }
  // Lookahead of one or two tokens can run past the end. It then gets the last token instead, so
  // the list must not be empty.
  const Token& safe_token(size_t index) const {
    if (index < tokens_.size()) return tokens_[index];
    return tokens_.back();
  }
  // The type test keeps syntax tokens from acting as delimiters, so the colon that introduces
  // ":id" does not end a component. Escaped characters do count as delimiters.
  bool is_non_special_pattern_char(size_t index, std::string_view value) const {
    const Token& t = safe_token(index);
    if (t.value != value) return false;
    return t.type == TokenType::Char || t.type == TokenType::EscapedChar ||
           t.type == TokenType::InvalidChar;
  }
  bool is_protocol_suffix() const { return is_non_special_pattern_char(token_index_, ":"); }
  bool next_is_authority_slashes() const {
    return is_non_special_pattern_char(token_index_ + 1, "/") &&
           is_non_special_pattern_char(token_index_ + 2, "/");
  }
  bool is_identity_terminator() const { return is_non_special_pattern_char(token_index_, "@"); }
  bool is_password_prefix() const { return is_non_special_pattern_char(token_index_, ":"); }
  bool is_port_prefix() const { return is_non_special_pattern_char(token_index_, ":"); }
  bool is_pathname_start() const { return is_non_special_pattern_char(token_index_, "/"); }
  // A "?" is either the search prefix or an "optional" modifier, and the token before it decides.
  // After a name, regexp, "}" or "*" it is a modifier, as in "/:id?". After plain text, as in
  // "/a?b", or at the very start, it begins the search.
  bool is_search_prefix() const {
    if (is_non_special_pattern_char(token_index_, "?")) return true;
    if (tokens_[token_index_].value != "?") return false;
    if (token_index_ == 0) return true;
    const Token& previous = safe_token(token_index_ - 1);
    return !(previous.type == TokenType::Name || previous.type == TokenType::Regexp ||
             previous.type == TokenType::Close || previous.type == TokenType::Asterisk);
  }
  bool is_hash_prefix() const { return is_non_special_pattern_char(token_index_, "#"); }
  bool is_group_open() const { return tokens_[token_index_].type == TokenType::Open; }
  bool is_group_close() const { return tokens_[token_index_].type == TokenType::Close; }
  bool is_ipv6_open() const { return is_non_special_pattern_char(token_index_, "["); }
  bool is_ipv6_close() const { return is_non_special_pattern_char(token_index_, "]"); }

  // Takes the code points from the start of the component up to, but not including, the current
  // token. Equal offsets give an empty component.
  std::string make_component_string() const {
    const Token& token = tokens_[token_index_];
    const size_t start = safe_token(component_start_).index;
    const size_t end = token.index;
    if (end <= start) return std::string();
    return encode_utf8(std::u32string_view(input_).substr(start, end - start));
  }

  std::u32string input_;
  std::vector<Token> tokens_;
  UrlPatternInit result_;
  // A position in tokens_, not an offset into input_. make_component_string converts it through
  // the token's index.
  size_t component_start_ = 0;
  size_t token_index_ = 0;
  size_t token_increment_ = 1;
  size_t group_depth_ = 0;
  long hostname_ipv6_bracket_depth_ = 0;  // a stray ']' makes it negative
  bool protocol_matches_special_scheme_ = false;
  CsState state_ = CsState::Init;
};

}  // namespace

// The input is decoded before tokenizing because token offsets count code points, not bytes. The
// same decoded string is then handed to the parser.
Result<UrlPatternInit> parse_constructor_string(std::string_view input) {
  std::u32string cps = decode_utf8_lossy(input);
  auto tokens = tokenize(cps, TokenizePolicy::Lenient);
  if (!tokens) return fail(tokens.error());
  return ConstructorStringParser(std::move(cps), std::move(*tokens)).run();
}

// ---------------------------------------------------------------------------
// URLPatternInit processing

namespace {

// Text from a base URL is literal, so in a pattern its special characters are escaped: "/a*b"
// becomes "/a\*b" and matches just that path.
std::string process_base_url_string(std::string_view input, InitType type) {
  if (type != InitType::Pattern) return std::string(input);
  return escape_pattern_string(input);
}

// A pattern can also write its leading slash escaped or inside a group, so "\/a" and "{/a}?" count
// as absolute for patterns but not for URLs.
bool is_absolute_pathname(std::string_view input, InitType type) {
  if (input.empty()) return false;
  if (input[0] == '/') return true;
  if (type == InitType::Url) return false;
  if (input.size() < 2) return false;
  if (input[0] == '\\' && input[1] == '/') return true;
  if (input[0] == '{' && input[1] == '/') return true;
  return false;
}

}  // namespace

Result<UrlPatternInit> process_init(const UrlPatternInit& init, InitType type,
                                    const UrlPatternInit& defaults) {
  UrlPatternInit result = defaults;
  // The base is used up here, so the result holds components alone.
  result.base_url.reset();
  std::optional<url::Url> base_url;
  if (init.base_url) {
    auto parsed = url::parse(*init.base_url);
    if (!parsed) return fail("invalid base URL");
    base_url = std::move(*parsed);
    const url::Url& base = *base_url;
    if (!init.protocol) result.protocol = process_base_url_string(base.scheme, type);
    // Credentials are inherited for URL input but not for patterns, where they stay absent and
    // later become "*".
    if (type != InitType::Pattern && !init.protocol && !init.hostname && !init.port &&
        !init.username)
      result.username = process_base_url_string(base.username, type);
    if (type != InitType::Pattern && !init.protocol && !init.hostname && !init.port &&
        !init.username && !init.password)
      result.password = process_base_url_string(base.password, type);
    if (!init.protocol && !init.hostname)
      result.hostname = process_base_url_string(base.host.value_or(""), type);
    // A null port is inherited as "", meaning the scheme's default, and not as a missing value.
    if (!init.protocol && !init.hostname && !init.port)
      result.port = base.port ? std::to_string(*base.port) : std::string();
    if (!init.protocol && !init.hostname && !init.port && !init.pathname)
      result.pathname = process_base_url_string(base.path_string(), type);
    if (!init.protocol && !init.hostname && !init.port && !init.pathname && !init.search)
      result.search = process_base_url_string(base.query.value_or(""), type);
    if (!init.protocol && !init.hostname && !init.port && !init.pathname && !init.search &&
        !init.hash)
      result.hash = process_base_url_string(base.fragment.value_or(""), type);
  }
  // Canonicalizing a whole pattern here would damage its syntax. Patterns are encoded later,
  // through the callback that create passes to compile.
  const bool pattern = type == InitType::Pattern;
  // Each "process <component> for init" step: a pattern keeps the value as
  // given, a URL's value is canonicalized.
  const auto process = [pattern](std::string_view value,
                                 const auto& canonicalize) -> Result<std::string> {
    if (pattern) return std::string(value);
    return canonicalize(value);
  };
  if (init.protocol) {
    std::string_view v = *init.protocol;
    // One trailing colon is accepted, so "https:" and "https" mean the same, for patterns as well
    // as URLs.
    if (!v.empty() && v.back() == ':') v.remove_suffix(1);
    auto c = process(v, canonicalize_protocol);
    if (!c) return fail(c.error());
    result.protocol = std::move(*c);
  }
  if (init.username) {
    auto c = process(*init.username, canonicalize_username);
    if (!c) return fail(c.error());
    result.username = std::move(*c);
  }
  if (init.password) {
    auto c = process(*init.password, canonicalize_password);
    if (!c) return fail(c.error());
    result.password = std::move(*c);
  }
  if (init.hostname) {
    auto c = process(*init.hostname, canonicalize_hostname);
    if (!c) return fail(c.error());
    result.hostname = std::move(*c);
  }
  // Read after the protocol is settled, whether it came from the init, the base or the defaults.
  // The port and pathname steps both depend on it.
  const std::string result_protocol = result.protocol.value_or("");
  if (init.port) {
    auto c = process(*init.port,
                     [&](std::string_view v) { return canonicalize_port(v, result_protocol); });
    if (!c) return fail(c.error());
    result.port = std::move(*c);
  }
  if (init.pathname) {
    result.pathname = *init.pathname;
    // A relative pathname replaces what follows the last slash of the base path: with base "/a/b"
    // and pathname "c", the slash is at index 2, "/a/" is kept and the result is "/a/c". An opaque
    // base path has no segments to resolve against.
    if (base_url && !base_url->has_opaque_path() && !is_absolute_pathname(*result.pathname, type)) {
      const std::string base_path = process_base_url_string(base_url->path_string(), type);
      const size_t slash = base_path.rfind('/');
      if (slash != std::string::npos) {
        result.pathname = base_path.substr(0, slash + 1) + *result.pathname;
      }
    }
    if (!pattern) {
      // An empty protocol is handled like a special one, so a pathname given on its own is
      // normalized as a hierarchical path.
      auto c = (url::is_special_scheme(result_protocol) || result_protocol.empty())
                   ? canonicalize_pathname(*result.pathname)
                   : canonicalize_opaque_pathname(*result.pathname);
      if (!c) return fail(c.error());
      result.pathname = std::move(*c);
    }
  }
  if (init.search) {
    std::string_view v = *init.search;
    if (!v.empty() && v.front() == '?') v.remove_prefix(1);
    auto c = process(v, canonicalize_search);
    if (!c) return fail(c.error());
    result.search = std::move(*c);
  }
  if (init.hash) {
    std::string_view v = *init.hash;
    if (!v.empty() && v.front() == '#') v.remove_prefix(1);
    auto c = process(v, canonicalize_hash);
    if (!c) return fail(c.error());
    result.hash = std::move(*c);
  }
  return result;
}

namespace {

Result<std::string> encode_protocol(std::string_view v) { return canonicalize_protocol(v); }
// compile takes a pointer to a one-argument function, and a default argument does not carry over
// to a pointer. Leaving the protocol out also keeps ports such as "443" as written.
Result<std::string> encode_port(std::string_view v) { return canonicalize_port(v); }

// Decides which hostname canonicalizer create uses. The bracket may be bare, escaped or the first
// thing in a group, as in "{[::1]}".
bool hostname_pattern_is_ipv6_address(std::string_view input) {
  // Code points, but the first two decide and '[' '{' '\' are ASCII.
  if (input.size() < 2) return false;
  if (input[0] == '[') return true;
  if (input[0] == '{' && input[1] == '[') return true;
  if (input[0] == '\\' && input[1] == '[') return true;
  return false;
}

// Case stays significant, as encode_protocol has already lowercased the literal text. The parser
// needs this regex before a UrlPattern exists, so create compiles the protocol again later.
Result<EcmaRegex> compile_protocol_regex(std::string_view protocol_pattern) {
  auto parts = parse_pattern_string(protocol_pattern, default_options(), encode_protocol);
  if (!parts) return fail(parts.error());
  auto generated = generate_regular_expression_and_name_list(*parts, default_options());
  return EcmaRegex::compile(generated.regexp, false);
}

// One match is enough, so "http{s}?" and "*" both count as special.
bool regex_matches_special_scheme(const EcmaRegex& re) {
  for (const auto& scheme : url::kSpecialSchemes)
    if (re.test(scheme.name)) return true;
  return false;
}

Result<bool> protocol_component_matches_special_scheme(std::string_view protocol_pattern) {
  auto re = compile_protocol_regex(protocol_pattern);
  if (!re) return fail(re.error());
  return regex_matches_special_scheme(*re);
}

}  // namespace

}  // namespace url_pattern

// ---------------------------------------------------------------------------
// UrlPattern

using namespace url_pattern;

// The first entry with the name wins. An unknown name gives nullopt.
std::optional<std::string> UrlPatternComponentResult::group(std::string_view name) const {
  for (const auto& [n, v] : groups)
    if (n == name) return v;
  return std::nullopt;
}

// Literal text is canonicalized by the encode callback while the pattern is parsed, so a bad host
// or port is reported at that step. The regex, the names and the normalized pattern string all
// come from the same parts, which keeps them consistent.
Result<UrlPattern::Component> UrlPattern::compile(std::string_view input,
                                                  Result<std::string> (*encode)(std::string_view),
                                                  const Options& options) {
  auto parts = parse_pattern_string(input, options, encode);
  if (!parts) return fail(parts.error());
  auto generated = generate_regular_expression_and_name_list(*parts, options);
  auto regex = EcmaRegex::compile(generated.regexp, options.ignore_case);
  if (!regex) return fail(regex.error());
  Component c;
  c.pattern = generate_pattern_string(*parts, options);
  c.regex = std::move(*regex);
  // The names are in capture order, and match_component pairs them with the regex groups by
  // position.
  c.names = std::move(generated.names);
  for (const Part& p : *parts)
    if (p.type == PartType::Regexp) c.has_regexp_groups = true;
  return c;
}

Result<UrlPattern> UrlPattern::create(std::string_view constructor_string,
                                      std::optional<std::string_view> base_url,
                                      UrlPatternOptions options) {
  auto init = parse_constructor_string(to_scalar_values(constructor_string));
  if (!init) return fail(init.error());
  // A string such as "/foo" names no protocol and needs a base to supply one. This differs from
  // the init overload, where a missing protocol becomes "*".
  if (!base_url && !init->protocol) return fail("relative pattern without a base URL");
  if (base_url) init->base_url = to_scalar_values(*base_url);
  return create(*init, options);
}

// Every member of an init as Unicode scalar values (lone surrogates and
// invalid UTF-8 replaced), as the JavaScript USVString conversion does.
static UrlPatternInit scalar_init(const UrlPatternInit& raw) {
  // Absent stays absent and does not become "", because process_init inherits from the base for
  // absent members only.
  auto clean = [](const std::optional<std::string>& s) -> std::optional<std::string> {
    if (!s) return std::nullopt;
    return to_scalar_values(*s);
  };
  // The values are positional, so their order must follow the member order of UrlPatternInit.
  return UrlPatternInit{clean(raw.protocol), clean(raw.username), clean(raw.password),
                        clean(raw.hostname), clean(raw.port),     clean(raw.pathname),
                        clean(raw.search),   clean(raw.hash),     clean(raw.base_url)};
}

Result<UrlPattern> UrlPattern::create(const UrlPatternInit& raw_init, UrlPatternOptions options) {
  const UrlPatternInit init = scalar_init(raw_init);

  auto processed = process_init(init, InitType::Pattern, UrlPatternInit{});
  if (!processed) return fail(processed.error());
  UrlPatternInit& p = *processed;
  for (auto* f : {&p.protocol, &p.username, &p.password, &p.hostname, &p.port, &p.pathname,
                  &p.search, &p.hash}) {
    // What neither the init nor the base supplied matches everything. An empty string is a value
    // and is left alone.
    if (!*f) *f = "*";
  }
  // A parsed URL has no port when it is the default, so "https" with "443" must become "" to
  // match. This applies to a literal scheme: with "http{s}?" the port "443" stays as it is.
  if (url::is_special_scheme(*p.protocol)) {
    auto dp = url::default_port(*p.protocol);
    if (dp && *p.port == std::to_string(*dp)) p.port = std::string();
  }

  UrlPattern pattern;
  auto set = [](Component& dst, Result<Component> r) -> Result<void> {
    if (!r) return fail(r.error());
    dst = std::move(*r);
    return {};
  };
  const Options defaults = default_options();
  // The protocol has to be compiled first, because its regex decides below how the pathname is
  // treated.
  if (auto r = set(pattern.protocol_, compile(*p.protocol, encode_protocol, defaults)); !r)
    return fail(r.error());
  if (auto r = set(pattern.username_, compile(*p.username, canonicalize_username, defaults)); !r)
    return fail(r.error());
  if (auto r = set(pattern.password_, compile(*p.password, canonicalize_password, defaults)); !r)
    return fail(r.error());
  // The ordinary host parser would reject a fragment of a bracketed address, so such patterns get
  // the character-by-character check.
  auto hostname_encoder = hostname_pattern_is_ipv6_address(*p.hostname) ? canonicalize_ipv6_hostname
                                                                        : canonicalize_hostname;
  if (auto r = set(pattern.hostname_, compile(*p.hostname, hostname_encoder, hostname_options()));
      !r)
    return fail(r.error());
  if (auto r = set(pattern.port_, compile(*p.port, encode_port, defaults)); !r)
    return fail(r.error());

  // The caller's ignore_case reaches the pathname, search and hash. The components before them are
  // compiled with the defaults.
  Options compile_options = defaults;
  compile_options.ignore_case = options.ignore_case;
  // The compiled regex is tested, not the text, so a protocol pattern that can match a special
  // scheme gets hierarchical path handling. With protocol "*", a pathname "/a/../b" is therefore
  // normalized to "/b".
  if (regex_matches_special_scheme(pattern.protocol_.regex)) {
    Options path_options = pathname_options();
    path_options.ignore_case = options.ignore_case;
    if (auto r = set(pattern.pathname_, compile(*p.pathname, canonicalize_pathname, path_options));
        !r)
      return fail(r.error());
  } else {
    if (auto r = set(pattern.pathname_,
                     compile(*p.pathname, canonicalize_opaque_pathname, compile_options));
        !r)
      return fail(r.error());
  }
  if (auto r = set(pattern.search_, compile(*p.search, canonicalize_search, compile_options)); !r)
    return fail(r.error());
  if (auto r = set(pattern.hash_, compile(*p.hash, canonicalize_hash, compile_options)); !r)
    return fail(r.error());
  return pattern;
}

bool UrlPattern::has_regexp_groups() const {
  return protocol_.has_regexp_groups || username_.has_regexp_groups ||
         password_.has_regexp_groups || hostname_.has_regexp_groups || port_.has_regexp_groups ||
         pathname_.has_regexp_groups || search_.has_regexp_groups || hash_.has_regexp_groups;
}

// Both lists are indexed from 0, so exec's first entry belongs to the first name and is not the
// whole match. The loop stops at the shorter list.
std::optional<UrlPatternComponentResult> UrlPattern::match_component(const Component& c,
                                                                     const std::string& input) {
  auto groups = c.regex.exec(input);
  if (!groups) return std::nullopt;
  UrlPatternComponentResult r;
  r.input = input;
  for (size_t i = 0; i < groups->size() && i < c.names.size(); ++i) {
    r.groups.emplace_back(c.names[i], std::move((*groups)[i]));
  }
  return r;
}

// All eight components must match, and the first failure ends the search with nullopt. The table
// points into the local result and fills it in place.
std::optional<UrlPatternResult> UrlPattern::match(const Inputs& in) const {
  UrlPatternResult result;
  const std::pair<const Component*, std::pair<const std::string*, UrlPatternComponentResult*>>
      table[] = {
          {&protocol_, {&in.protocol, &result.protocol}},
          {&username_, {&in.username, &result.username}},
          {&password_, {&in.password, &result.password}},
          {&hostname_, {&in.hostname, &result.hostname}},
          {&port_, {&in.port, &result.port}},
          {&pathname_, {&in.pathname, &result.pathname}},
          {&search_, {&in.search, &result.search}},
          {&hash_, {&in.hash, &result.hash}},
      };
  for (const auto& [component, io] : table) {
    auto r = match_component(*component, *io.first);
    if (!r) return std::nullopt;
    *io.second = std::move(*r);
  }
  return result;
}

// Values are taken without delimiters, so the search is "a=b" and not "?a=b", as in the compiled
// patterns. A default port is null in the URL and becomes "".
UrlPattern::Inputs UrlPattern::inputs_of(const url::Url& url) {
  Inputs in;
  in.protocol = url.scheme;
  in.username = url.username;
  in.password = url.password;
  in.hostname = url.host.value_or("");
  in.port = url.port ? std::to_string(*url.port) : std::string();
  in.pathname = url.path_string();
  in.search = url.query.value_or("");
  in.hash = url.fragment.value_or("");
  return in;
}

// A base that does not parse gives nullopt even when the input is an absolute URL that would not
// need it.
std::optional<UrlPattern::Inputs> UrlPattern::inputs_of(std::string_view input,
                                                        std::optional<std::string_view> base_url) {
  std::optional<url::Url> base;
  if (base_url) {
    auto parsed = url::parse(to_scalar_values(*base_url));
    if (!parsed) return std::nullopt;
    base = std::move(*parsed);
  }
  auto parsed = url::parse(to_scalar_values(input), base ? &*base : nullptr);
  if (!parsed) return std::nullopt;
  return inputs_of(*parsed);
}

// Goes through process_init as a URL, so values are canonicalized before matching: port "443" with
// protocol "https" becomes "".
std::optional<UrlPattern::Inputs> UrlPattern::inputs_of(const UrlPatternInit& raw) {
  const UrlPatternInit init = scalar_init(raw);
  // Missing components default to "" here, not to "*" as in a pattern. An init with just a
  // pathname therefore has an empty protocol, which a pattern for "https" does not match.
  const UrlPatternInit empty{"", "", "", "", "", "", "", "", std::nullopt};
  // Input the URL parser would reject matches nothing.
  auto applied = process_init(init, InitType::Url, empty);
  if (!applied) return std::nullopt;
  Inputs in;
  in.protocol = applied->protocol.value_or("");
  in.username = applied->username.value_or("");
  in.password = applied->password.value_or("");
  in.hostname = applied->hostname.value_or("");
  in.port = applied->port.value_or("");
  in.pathname = applied->pathname.value_or("");
  in.search = applied->search.value_or("");
  in.hash = applied->hash.value_or("");
  return in;
}

// Gives the same verdict as match() without collecting groups. Both must cover the same eight
// components, or test and exec would disagree.
bool UrlPattern::matches(const Inputs& in) const {
  return protocol_.regex.test(in.protocol) && username_.regex.test(in.username) &&
         password_.regex.test(in.password) && hostname_.regex.test(in.hostname) &&
         port_.regex.test(in.port) && pathname_.regex.test(in.pathname) &&
         search_.regex.test(in.search) && hash_.regex.test(in.hash);
}

std::optional<UrlPatternResult> UrlPattern::exec(const url::Url& input) const {
  return match(inputs_of(input));
}
// Input that cannot be parsed gives the same nullopt as input that does not match, so callers
// cannot tell the two apart.
std::optional<UrlPatternResult> UrlPattern::exec(std::string_view input,
                                                 std::optional<std::string_view> base_url) const {
  auto in = inputs_of(input, base_url);
  if (!in) return std::nullopt;
  return match(*in);
}
std::optional<UrlPatternResult> UrlPattern::exec(const UrlPatternInit& input) const {
  auto in = inputs_of(input);
  if (!in) return std::nullopt;
  return match(*in);
}

bool UrlPattern::test(std::string_view input, std::optional<std::string_view> base_url) const {
  auto in = inputs_of(input, base_url);
  // The null check comes first, so unparsable input counts as no match and is never dereferenced.
  return in && matches(*in);
}
bool UrlPattern::test(const UrlPatternInit& input) const {
  auto in = inputs_of(input);
  return in && matches(*in);
}
bool UrlPattern::test(const url::Url& input) const { return matches(inputs_of(input)); }

}  // namespace tavorin
