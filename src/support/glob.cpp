/*
 * Compiles a glob into a flat list of tokens and matches a text by tracking the set of tokens it
 * could be at, so nothing is ever retried. Pattern and text are cut into units by the same UTF-8
 * decoder. Compiling and matching agree on one layout: a DirsStart is directly followed by its
 * DirsIn, and the index after the last token means accepted. Matching only reads the compiled
 * Glob; its working sets are local to each call.
 */
#include "support/glob.h"

#include <algorithm>
#include <cstdint>

#include "support/code_point.h"

namespace tavorin {
namespace {

// One past U+10FFFF, the last code point, so a stray byte cannot equal a real character: byte 0xFF
// becomes 0x1100FF, not U+00FF.
constexpr uint32_t kByteUnit = 0x110000;

struct PatternUnit {
  uint32_t unit;
  size_t offset;  // byte offset in the pattern, for error texts
};

std::vector<PatternUnit> decode_units(std::string_view text) {
  std::vector<PatternUnit> out;
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    const Utf8Step step = decode_utf8_at(text, pos);
    out.push_back(
        {step.valid ? static_cast<uint32_t>(step.code_point) : kByteUnit + step.code_point, pos});
    pos += step.length;
  }
  return out;
}

uint32_t ascii_lower(uint32_t u) { return (u >= 'A' && u <= 'Z') ? u + ('a' - 'A') : u; }
uint32_t ascii_upper(uint32_t u) { return (u >= 'a' && u <= 'z') ? u - ('a' - 'A') : u; }

// Slices the pattern's own bytes, so an error quotes them unchanged. The end offset may lie
// several units on, which lets compile quote a whole range such as `z-a`.
std::string describe_unit(std::string_view pattern, const PatternUnit& u, size_t next_offset) {
  return std::string(pattern.substr(u.offset, next_offset - u.offset));
}

}  // namespace

Result<Glob> Glob::compile(std::string_view pattern, GlobOptions options) {
  const auto error = [&](std::string_view what, size_t offset) {
    return fail("invalid glob pattern `" + std::string(pattern) + "`: " + std::string(what) +
                " at " + std::to_string(offset));
  };
  const std::vector<PatternUnit> units = decode_units(pattern);
  const size_t n = units.size();
  // The index n maps to the pattern's end, because a range may be the last thing in the pattern.
  const auto offset_of = [&](size_t i) { return i < n ? units[i].offset : pattern.size(); };
  const uint32_t sep = static_cast<unsigned char>(options.separator);

  Glob glob;
  glob.pattern_ = std::string(pattern);
  glob.options_ = options;
  std::vector<Token>& tokens = glob.tokens_;

  for (size_t i = 0; i < n;) {
    const uint32_t u = units[i].unit;
    if (u == '*') {
      size_t j = i;
      while (j < n && units[j].unit == '*') ++j;
      // A run of stars is one star, except that in path mode a run that is
      // a whole component is the recursive wildcard.
      if (!options.star_crosses_separator && j - i >= 2 && (i == 0 || units[i - 1].unit == sep)) {
        if (j == n) {
          tokens.emplace_back(Kind::Rest);
          i = j;
          continue;
        }
        if (units[j].unit == sep) {
          tokens.emplace_back(Kind::DirsStart);
          tokens.emplace_back(Kind::DirsIn);
          i = j + 1;
          continue;
        }
      }
      // In path mode a run that is only part of a component, as in `a**` or `**b`, also ends up
      // here as one star.
      tokens.emplace_back(Kind::Star);
      i = j;
    } else if (u == '?') {
      tokens.emplace_back(Kind::Any);
      ++i;
    } else if (u == '[') {
      Token token(Kind::Class);
      size_t k = i + 1;
      if (k < n && units[k].unit == '!') {
        token.negated = true;
        ++k;
      }
      const size_t first = k;
      bool closed = false;
      while (k < n) {
        const uint32_t c = units[k].unit;
        if (c == ']') {
          // `[]...]` holds a `]`; a `]` with no later `]` closes the class.
          const bool member =
              k == first && std::any_of(units.begin() + k + 1, units.end(),
                                        [](const PatternUnit& p) { return p.unit == ']'; });
          if (!member) {
            closed = true;
            break;
          }
        }
        // A `-` forms a range only when a unit other than `]` follows it. In `[a-]` the test fails
        // at `a`, so `a` and `-` are stored as two single members.
        if (k + 2 < n && units[k + 1].unit == '-' && units[k + 2].unit != ']') {
          const uint32_t last = units[k + 2].unit;
          if (last < c) {
            return error("reversed range `" + describe_unit(pattern, units[k], offset_of(k + 3)) +
                             "` in character class",
                         units[k].offset);
          }
          token.ranges.push_back({c, last});
          k += 3;
        } else {
          token.ranges.push_back({c, c});
          ++k;
        }
      }
      if (!closed) return error("unclosed character class", units[i].offset);
      // `[]` and `[!]` arrive here when no later `]` exists, since their bracket then closes the
      // class instead of joining it.
      if (token.ranges.empty()) return error("empty character class", units[i].offset);
      tokens.push_back(std::move(token));
      i = k + 1;
    } else {
      tokens.emplace_back(Kind::Literal, u);
      ++i;
    }
  }
  // Text and pattern decode to units the same way, one unit for one
  // well-formed sequence or one stray byte, so a pattern of literals alone
  // matches exactly the text of its own bytes.
  glob.literal_ = !options.case_insensitive_ascii &&
                  std::all_of(tokens.begin(), tokens.end(),
                              [](const Token& t) { return t.kind == Kind::Literal; });
  return glob;
}

// Folding touches ASCII letters only; other units, stray bytes included, must be equal.
bool Glob::literal_matches(Unit want, Unit got) const {
  if (want == got) return true;
  return options_.case_insensitive_ascii && ascii_lower(want) == ascii_lower(got);
}

bool Glob::class_matches(const Token& token, Unit unit) const {
  const auto in = [&](Unit u) {
    return std::any_of(token.ranges.begin(), token.ranges.end(),
                       [u](const Range& r) { return r.first <= u && u <= r.last; });
  };
  bool hit = in(unit);
  // Both cases are tried because a range may be written in either: `[A-Z]` takes `q` through `Q`.
  // This happens before the negation, so `[!a]` refuses `A` as well.
  if (!hit && options_.case_insensitive_ascii) hit = in(ascii_lower(unit)) || in(ascii_upper(unit));
  return hit != token.negated;
}

bool Glob::matches(std::string_view text) const {
  if (literal_) return text == pattern_;
  const size_t count = tokens_.size();
  const uint32_t sep = static_cast<unsigned char>(options_.separator);
  // Which tokens the automaton may be at, before the current text unit.
  std::vector<uint8_t> cur(count + 1, 0), next(count + 1, 0);

  // Skipping a star or a recursive wildcard consumes nothing; every such move
  // goes forward, so one pass in order closes the set.
  const auto close = [&](std::vector<uint8_t>& set) {
    for (size_t t = 0; t < count; ++t) {
      if (!set[t]) continue;
      switch (tokens_[t].kind) {
        case Kind::Star:
        case Kind::Rest:
          set[t + 1] = 1;
          break;
        case Kind::DirsStart:
          // Lands behind the DirsIn, which is the choice of zero components. The index stays in
          // range because compile emits the two tokens together.
          set[t + 2] = 1;
          break;
        default:
          break;
      }
    }
  };

  cur[0] = 1;
  // Needed before the first unit is read: with an empty text the loop never runs, and `*` matches
  // only because this sets the accepting slot.
  close(cur);
  bool name_start = true;
  for (size_t pos = 0; pos < text.size();) {
    const Utf8Step step = decode_utf8_at(text, pos);
    pos += step.length;
    const Unit u = step.valid ? static_cast<Unit>(step.code_point) : kByteUnit + step.code_point;
    const bool is_sep = u == sep;
    // The start of the text counts as the start of a name, as does the place after each separator.
    // Only wildcards are held back here; a literal `.` still matches.
    const bool hidden_start = options_.literal_leading_dot && name_start && u == '.';
    // What `?`, `*` and classes may consume here.
    const bool wild_ok = !hidden_start && (options_.star_crosses_separator || !is_sep);

    std::fill(next.begin(), next.end(), 0);
    bool any = false;
    for (size_t t = 0; t < count; ++t) {
      if (!cur[t]) continue;
      const Token& token = tokens_[t];
      size_t to = SIZE_MAX;
      switch (token.kind) {
        case Kind::Literal:
          if (literal_matches(token.unit, u)) to = t + 1;
          break;
        case Kind::Any:
          if (wild_ok) to = t + 1;
          break;
        case Kind::Class:
          if (wild_ok && class_matches(token, u)) to = t + 1;
          break;
        case Kind::Star:
          if (wild_ok) to = t;
          break;
        case Kind::DirsStart:
          if (is_sep)
            to = t;  // an empty component
          else if (wild_ok)
            to = t + 1;
          break;
        case Kind::DirsIn:
          if (is_sep)
            to = t - 1;
          else if (wild_ok)
            to = t;
          break;
        case Kind::Rest:
          if (!hidden_start) to = t;
          break;
      }
      if (to != SIZE_MAX) {
        next[to] = 1;
        any = true;
      }
    }
    // An empty set can never fill again, so the rest of the text need not be read.
    if (!any) return false;
    close(next);
    cur.swap(next);
    name_start = is_sep;
  }
  // The accepting slot has no token and is not carried over to the next unit, so it is set here
  // only if the match ends with the text.
  return cur[count] != 0;
}

}  // namespace tavorin
