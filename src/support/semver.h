#pragma once
// Semantic Versioning 2.0.0: parsing, printing and precedence.

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace tavorin {

struct Version {
  uint64_t major = 0;
  uint64_t minor = 0;
  uint64_t patch = 0;
  std::vector<std::string> pre;    // pre-release identifiers, without the "-" and dots
  std::vector<std::string> build;  // build metadata identifiers, without the "+" and dots

  std::string to_string() const;
};

// Accepts exactly the SemVer 2.0.0 grammar: no leading "v", no whitespace, no
// leading zeros in numeric parts, no empty identifiers, and major, minor and
// patch within 64 bits.
Result<Version> parse_version(std::string_view text);

// Precedence: build metadata is ignored, a pre-release sorts before its
// release, numeric identifiers compare as numbers and below alphanumeric ones.
std::strong_ordering compare(const Version& a, const Version& b);

// The operators compare precedence too, so 1.0.0+a == 1.0.0+b.
inline std::strong_ordering operator<=>(const Version& a, const Version& b) {
  return compare(a, b);
}
inline bool operator==(const Version& a, const Version& b) { return compare(a, b) == 0; }

}  // namespace tavorin
