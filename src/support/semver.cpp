/*
 * Parses, prints and orders versions made of three numbers with optional `-` pre-release and `+`
 * build parts. parse_version walks the text once, its steps sharing one position, and stops at the
 * first error. It refuses leading zeros in numbers, and the ordering depends on that. Build
 * identifiers are kept for printing but take no part in compare, so versions that compare equal
 * can still print differently.
 */
#include "support/semver.h"

#include <algorithm>

namespace tavorin {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}
// True for an empty string too; parse_version rejects empty identifiers before it asks.
bool is_numeric(std::string_view s) { return std::all_of(s.begin(), s.end(), is_digit); }

std::string join(const std::vector<std::string>& parts) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += '.';
    out += parts[i];
  }
  return out;
}

// Numeric identifiers have no leading zeros, so the longer is the larger and
// equal lengths compare as text, at any size.
std::strong_ordering compare_numeric(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return a.size() <=> b.size();
  return a.compare(b) <=> 0;
}

// Numeric identifiers rank below those with a letter or hyphen. So `2` comes before `10`, and `10`
// before `1a`.
std::strong_ordering compare_identifier(std::string_view a, std::string_view b) {
  const bool an = is_numeric(a), bn = is_numeric(b);
  if (an && bn) return compare_numeric(a, b);
  if (an != bn) return an ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;  // ASCII order
}

}  // namespace

std::string Version::to_string() const {
  std::string out =
      std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre.empty()) {
    out += '-';
    out += join(pre);
  }
  if (!build.empty()) {
    out += '+';
    out += join(build);
  }
  return out;
}

Result<Version> parse_version(std::string_view text) {
  const auto error = [&](const std::string& why) {
    return fail("invalid version `" + std::string(text) + "`: " + why);
  };
  size_t pos = 0;
  Version v;

  uint64_t* const core[] = {&v.major, &v.minor, &v.patch};
  const char* const names[] = {"major", "minor", "patch"};
  for (int part = 0; part < 3; ++part) {
    const std::string name = names[part];
    if (part > 0) {
      if (pos >= text.size() || text[pos] != '.')
        return error("expected `.` after the " + std::string(names[part - 1]) + " version");
      ++pos;
    }
    const size_t start = pos;
    while (pos < text.size() && is_digit(text[pos])) ++pos;
    if (pos == start) return error("the " + name + " version is not a number");
    // A single `0` passes; `01` does not.
    if (pos - start > 1 && text[start] == '0')
      return error("leading zero in the " + name + " version");
    uint64_t value = 0;
    for (size_t i = start; i < pos; ++i) {
      const uint64_t digit = static_cast<uint64_t>(text[i] - '0');
      // Tests for overflow before multiplying, as unsigned arithmetic would wrap silently. At
      // 1844674407370955161 a further digit 5 still fits and gives UINT64_MAX, while 6 is refused.
      if (value > (UINT64_MAX - digit) / 10) return error("the " + name + " version is too large");
      value = value * 10 + digit;
    }
    *core[part] = value;
  }

  // Dot-separated identifiers up to `stop` (or the end).
  const auto identifiers = [&](char stop, bool pre, std::vector<std::string>& out) -> Result<void> {
    const std::string what = pre ? "pre-release identifier" : "build identifier";
    // Each pass reads one identifier, and a `.` demands another, so `1.0.0-a.` fails with an empty
    // identifier.
    while (true) {
      const size_t start = pos;
      while (pos < text.size() && text[pos] != '.' && text[pos] != stop) {
        if (!is_identifier_char(text[pos]))
          return error("invalid character `" + std::string(1, text[pos]) + "` in a " + what);
        ++pos;
      }
      const std::string_view id = text.substr(start, pos - start);
      if (id.empty()) return error("empty " + what);
      // Applies to pre-release numbers only: `-01` is refused, but `-01a` and `+01` are accepted.
      if (pre && id.size() > 1 && id[0] == '0' && is_numeric(id))
        return error("leading zero in the numeric " + what + " `" + std::string(id) + "`");
      out.emplace_back(id);
      if (pos < text.size() && text[pos] == '.') {
        ++pos;
        continue;
      }
      return {};
    }
  };

  if (pos < text.size() && text[pos] == '-') {
    ++pos;
    if (auto r = identifiers('+', true, v.pre); !r) return fail(r.error());
  }
  if (pos < text.size() && text[pos] == '+') {
    ++pos;
    // Nothing may follow the build part, so no printable stop is given; a second `+` fails as an
    // invalid character.
    if (auto r = identifiers('\0', false, v.build); !r) return fail(r.error());
  }
  if (pos < text.size())
    return error("unexpected character `" + std::string(1, text[pos]) + "` at " +
                 std::to_string(pos));
  return v;
}

std::strong_ordering compare(const Version& a, const Version& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // A release outranks its pre-releases.
  if (a.pre.empty() != b.pre.empty())
    return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  const size_t n = std::min(a.pre.size(), b.pre.size());
  for (size_t i = 0; i < n; ++i)
    if (auto c = compare_identifier(a.pre[i], b.pre[i]); c != 0) return c;
  // All shared identifiers are equal, so the longer list is the later version: `1.0.0-a` comes
  // before `1.0.0-a.1`.
  return a.pre.size() <=> b.pre.size();
}

}  // namespace tavorin
