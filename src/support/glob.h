#pragma once
// Glob patterns, compiled once and matched against a whole text.
//
// Syntax:
//   ?       one code point
//   *       any run of code points (possibly empty)
//   [...]   one code point from a class of single code points and ranges
//           `a-z`; `[!...]` is the negated class. A `]` right after `[` or
//           `[!` is a member when a later `]` closes the class, and `-` is a
//           member when it comes first or last.
//   **      in path mode (`*` does not cross the separator), a whole
//           component `**` matches any number of components: `a/**/b`
//           matches `a/b` and `a/x/y/b`, `**/b` matches `b`, `a/**` matches
//           everything below `a/`. Elsewhere `**` is the same as `*`.
//
// The backslash is an ordinary character, not an escape: scopes hold file
// paths and URLs as users wrote them, and a path on this platform may contain
// `\` as a plain byte, so giving it a meaning would silently change what those
// patterns admit. A metacharacter is matched literally through a class:
// `[*]`, `[?]`, `[[]`.
//
// Texts and patterns are UTF-8; a byte that is not part of a well-formed
// sequence stands for itself, so `?` matches it as one unit and a literal
// byte in the pattern matches the same byte. Matching simulates the pattern's
// automaton over the text, so it costs at most O(pattern x text) on any input.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace tavorin {

struct GlobOptions {
  bool star_crosses_separator = true;  // `*`, `?` and classes may match `separator`
  bool case_insensitive_ascii = false;
  bool literal_leading_dot = false;  // a name's leading `.` is matched only by a literal `.`
  char separator = '/';

  // Window and web view label patterns: `*` crosses `/`, case-sensitive.
  static GlobOptions labels() { return {true, false, false, '/'}; }
  // File-system scopes: wildcards stay inside one component, ASCII letter
  // case is ignored, hidden names need a literal `.`.
  static GlobOptions paths() { return {false, true, true, '/'}; }
};

class Glob {
 public:
  static Result<Glob> compile(std::string_view pattern, GlobOptions options);

  // True when the whole of `text` matches.
  bool matches(std::string_view text) const;
  const std::string& pattern() const { return pattern_; }
  const GlobOptions& options() const { return options_; }

 private:
  // One unit is a code point, or kByteUnit plus the byte for a byte outside
  // any well-formed UTF-8 sequence.
  using Unit = uint32_t;
  struct Range {
    Unit first, last;
  };
  enum class Kind : uint8_t {
    Literal,    // `unit`
    Any,        // `?`
    Class,      // `ranges`, `negated`
    Star,       // `*`: stays, or moves on without consuming
    DirsStart,  // `**/`: at a component start; skips ahead by two, or enters a component
    DirsIn,     // inside a component swallowed by `**/`; the separator returns to DirsStart
    Rest,       // trailing `**`: anything, across separators
  };
  struct Token {
    explicit Token(Kind k, Unit u = 0) : kind(k), unit(u) {}
    Kind kind;
    bool negated = false;
    Unit unit = 0;
    std::vector<Range> ranges;
  };

  Glob() = default;
  bool class_matches(const Token& token, Unit unit) const;
  bool literal_matches(Unit want, Unit got) const;

  std::string pattern_;
  GlobOptions options_;
  std::vector<Token> tokens_;
  bool literal_ = false;  // no wildcard and exact case: a plain comparison
};

}  // namespace tavorin
