/*
 * Feeds the version parser tables of accepted and rejected texts, then checks the split fields,
 * the exact error messages and the ordering of parsed versions. An accepted text has to print back
 * unchanged, so it serves as its own expected value. A rejected text only needs an error that
 * quotes it, while a separate table pins full messages. The ordering tests compare parsed values,
 * so they depend on parsing being right.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/semver.h"

namespace tavorin {
namespace {

// The valid and invalid examples that accompany the SemVer 2.0.0 grammar's
// reference regular expressions.
const char* const kValid[] = {
    "0.0.4",
    "1.2.3",
    "10.20.30",
    "1.1.2-prerelease+meta",
    "1.1.2+meta",
    "1.1.2+meta-valid",
    "1.0.0-alpha",
    "1.0.0-beta",
    "1.0.0-alpha.beta",
    "1.0.0-alpha.beta.1",
    "1.0.0-alpha.1",
    "1.0.0-alpha0.valid",
    "1.0.0-alpha.0valid",
    "1.0.0-alpha-a.b-c-somethinglong+build.1-aef.1-its-okay",
    "1.0.0-rc.1+build.1",
    "2.0.0-rc.1+build.123",
    "1.2.3-beta",
    "10.2.3-DEV-SNAPSHOT",
    "1.2.3-SNAPSHOT-123",
    "1.0.0",
    "2.0.0",
    "1.1.7",
    "2.0.0+build.1848",
    "2.0.1-alpha.1227",
    "1.0.0-alpha+beta",
    "1.2.3----RC-SNAPSHOT.12.9.1--.12+788",
    "1.2.3----R-S.12.9.1--.12+meta",
    "1.2.3----RC-SNAPSHOT.12.9.1--.12",
    "1.0.0+0.build.1-rc.10000aaa-kk-0.1",
    "1.0.0-0A.is.legal",
    // Added here: the 64-bit limits, zeros, and build identifiers, which
    // (unlike pre-release ones) may have leading zeros.
    "18446744073709551615.18446744073709551615.18446744073709551615",
    "0.0.0",
    "1.0.0+001.0",
    "1.0.0-0.0",
    "1.0.0-x.99999999999999999999999999",
};

// Each entry is quoted verbatim in the expected error prefix, so a new one needs no message of its
// own here.
const char* const kInvalid[] = {
    "1",
    "1.2",
    "1.2.3-0123",
    "1.2.3-0123.0123",
    "1.1.2+.123",
    "+invalid",
    "-invalid",
    "-invalid+invalid",
    "-invalid.01",
    "alpha",
    "alpha.beta",
    "alpha.beta.1",
    "alpha.1",
    "alpha+beta",
    "alpha_beta",
    "alpha.",
    "alpha..",
    "beta",
    "1.0.0-alpha_beta",
    "-alpha.",
    "1.0.0-alpha..",
    "1.0.0-alpha..1",
    "1.0.0-alpha...1",
    "1.0.0-alpha....1",
    "1.0.0-alpha.....1",
    "1.0.0-alpha......1",
    "1.0.0-alpha.......1",
    "01.1.1",
    "1.01.1",
    "1.1.01",
    "1.2.3.DEV",
    "1.2-SNAPSHOT",
    "1.2.31.2.3----RC-SNAPSHOT.12.09.1--..12+788",
    "1.2-RC-SNAPSHOT",
    "-1.0.3-gamma+b7718",
    "+justmeta",
    "9.8.7+meta+meta",
    "9.8.7-whatever+meta+meta",
    "99999999999999999999999.999999999999999999.99999999999999999----RC-SNAPSHOT.12.09.1--------"
    "------------------------..12",
    // The grammar's own example of a huge core is valid text but does not fit
    // in 64 bits, and neither does one past the limit.
    "99999999999999999999999.999999999999999999.99999999999999999",
    "18446744073709551616.0.0",
    "0.18446744073709551616.0",
    "0.0.18446744073709551616",
    // Added here.
    "",
    "v1.2.3",
    "V1.2.3",
    " 1.2.3",
    "1.2.3 ",
    "1.2.3\n",
    "1. 2.3",
    "1.2.3-",
    "1.2.3+",
    "1.2.3-+a",
    "1.2.3-a.",
    "1.2.3+a.",
    "1.2.3-a+b.",
    "1.2.3-\xC3\xA9",
    "1.2.3+\xC3\xA9",
    "1.2.3-a b",
    "+1.2.3",
    "1.2.-3",
    "1..3",
    "1.2.3-00",
    "00.0.0",
};

TEST(Semver, AcceptsTheGrammarAndPrintsItBack) {
  for (const char* text : kValid) {
    auto v = parse_version(text);
    ASSERT_TRUE(v) << text << ": " << v.error();
    EXPECT_EQ(v->to_string(), text);
  }
}

TEST(Semver, RejectsWhatTheGrammarRejects) {
  for (const char* text : kInvalid) {
    auto v = parse_version(text);
    EXPECT_FALSE(v) << "accepted: " << text;
    // EXPECT_FALSE lets the loop go on after a wrongly accepted text, so error() is read only when
    // there is one.
    if (!v) {
      // Searching backwards from position 0 can match only at the very start, which makes this a
      // prefix test. For `1.2` the message must begin with "invalid version `1.2`: "; the reason
      // after it is left open.
      EXPECT_EQ(v.error().rfind("invalid version `" + std::string(text) + "`: ", 0), 0u);
    }
  }
}

TEST(Semver, SplitsParts) {
  // The first hyphen after the patch number opens the pre-release part, so the later one in `x-y`
  // stays inside its identifier. Identifiers are kept as text, which preserves the zeros of `007`.
  auto v = parse_version("1.22.333-rc.1.x-y+build.007");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->major, 1u);
  EXPECT_EQ(v->minor, 22u);
  EXPECT_EQ(v->patch, 333u);
  EXPECT_EQ(v->pre, (std::vector<std::string>{"rc", "1", "x-y"}));
  EXPECT_EQ(v->build, (std::vector<std::string>{"build", "007"}));
  EXPECT_EQ(parse_version("18446744073709551615.0.0")->major, UINT64_MAX);
}

TEST(Semver, ErrorTextsNameTheFault) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"01.0.0", "invalid version `01.0.0`: leading zero in the major version"},
      {"1.2", "invalid version `1.2`: expected `.` after the minor version"},
      {"v1.0.0", "invalid version `v1.0.0`: the major version is not a number"},
      {"1.0.18446744073709551616",
       "invalid version `1.0.18446744073709551616`: the patch version is too large"},
      {"1.0.0-01",
       "invalid version `1.0.0-01`: leading zero in the numeric pre-release "
       "identifier `01`"},
      {"1.0.0-a..b", "invalid version `1.0.0-a..b`: empty pre-release identifier"},
      {"1.0.0+a_b", "invalid version `1.0.0+a_b`: invalid character `_` in a build identifier"},
      {"1.0.0 ", "invalid version `1.0.0 `: unexpected character ` ` at 5"},
  };
  // Offsets in messages count from zero: in `1.0.0 ` the characters before the space occupy 0 to
  // 4, hence "at 5".
  for (const auto& c : cases) {
    auto v = parse_version(c.text);
    ASSERT_FALSE(v) << c.text;
    EXPECT_EQ(v.error(), c.error);
  }
}

TEST(Semver, PrecedenceChain) {
  // Strictly ascending, because the loops below take an entry's index as its rank. Neighbours
  // isolate single rules: `alpha` precedes the longer `alpha.1`, and `1.0.1-0` falls between
  // `1.0.0` and `1.0.1`.
  const char* const chain[] = {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta",
                               "1.0.0-beta",  "1.0.0-beta.2",  "1.0.0-beta.11",
                               "1.0.0-rc.1",  "1.0.0",         "1.0.1-0",
                               "1.0.1",       "1.9.0",         "1.10.0",
                               "2.0.0-0.9",   "2.0.0-0.10",    "2.0.0",
                               "10.0.0"};
  std::vector<Version> versions;
  for (const char* text : chain) versions.push_back(parse_version(text).value());
  for (size_t i = 0; i < versions.size(); ++i) {
    for (size_t j = 0; j < versions.size(); ++j) {
      // `1.0.0-beta.2` is at index 4 and `1.0.0-beta.11` at 5, so less is expected, where
      // comparing the identifiers as text would give greater.
      const auto expected = i <=> j;
      EXPECT_EQ(compare(versions[i], versions[j]), expected) << chain[i] << " vs " << chain[j];
      EXPECT_EQ(versions[i] < versions[j], i < j);
      EXPECT_EQ(versions[i] == versions[j], i == j);
    }
  }
}

TEST(Semver, PrecedenceDetails) {
  const auto v = [](const char* t) { return parse_version(t).value(); };
  // Build metadata does not take part in precedence.
  EXPECT_EQ(compare(v("1.0.0+a"), v("1.0.0+b")), std::strong_ordering::equal);
  EXPECT_EQ(compare(v("1.0.0-rc.1+x"), v("1.0.0-rc.1")), std::strong_ordering::equal);
  // Numeric identifiers compare as numbers at any length, below alphanumerics.
  EXPECT_LT(v("1.0.0-9"), v("1.0.0-99999999999999999999999"));
  EXPECT_LT(v("1.0.0-99999999999999999999999"), v("1.0.0-a"));
  // `1a` contains a letter, so it is not numeric and compares as text, '1' before 'a'.
  EXPECT_LT(v("1.0.0-1a"), v("1.0.0-a"));
  // Alphanumerics compare in ASCII order: uppercase before lowercase, "-" before digits.
  EXPECT_LT(v("1.0.0-Z"), v("1.0.0-a"));
  // The first hyphen is the separator and the second is the whole identifier.
  EXPECT_LT(v("1.0.0--"), v("1.0.0-0a"));
  // The majors differ by one at the top of the 64-bit range, a gap that a conversion to double
  // would lose.
  EXPECT_GT(v("18446744073709551615.0.0"), v("18446744073709551614.99.99"));
}

}  // namespace
}  // namespace tavorin
