/*
 * Tests the glob matcher through tables of pattern, text and expected result, once for each of its
 * two modes. Label mode treats the text as one flat string, while path mode adds separators,
 * hidden names and case folding. Each pattern is compiled with a set of options and then matched,
 * and a malformed one has to fail at the compile step with an exact message. Two further tests
 * guard against slow matching and compare label mode with the C library's fnmatch on random input.
 */
#include <fnmatch.h>
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "support/glob.h"

namespace tavorin {
namespace {

struct Case {
  const char* pattern;
  const char* text;
  bool match;
};

// Compiles each pattern anew and matches it against its text. A pattern that does not compile ends
// this helper, so the rest of that table is not run; a wrong match is reported and the loop goes
// on.
void expect_cases(const GlobOptions& options, std::initializer_list<Case> cases) {
  for (const Case& c : cases) {
    auto glob = Glob::compile(c.pattern, options);
    ASSERT_TRUE(glob) << c.pattern << ": " << glob.error();
    EXPECT_EQ(glob->matches(c.text), c.match)
        << "pattern `" << c.pattern << "` text `" << c.text << "`";
  }
}

TEST(GlobLabels, Table) {
  expect_cases(GlobOptions::labels(), {
                                          {"main", "main", true},
                                          {"main", "main2", false},
                                          {"main", "Main", false},
                                          {"main", "", false},
                                          {"", "", true},
                                          {"", "a", false},
                                          {"*", "", true},
                                          {"*", "a/b/.c", true},
                                          {"win-*", "win-1", true},
                                          {"win-*", "win-a/b", true},
                                          {"win-*", "win", false},
                                          {"*-end", "x-y-end", true},
                                          {"**", "a/b", true},
                                          {"a?c", "a/c", true},
                                          {"a?c", "ac", false},
                                          {"?", "\xC3\xA9", true},  // one code point
                                          {"??", "\xC3\xA9", false},
                                          {"?", "\xF0\x9F\x98\x80", true},
                                          {"?", "\xFF", true},  // a stray byte is one unit
                                          {"a??b", "a\xC3(b", true},
                                          {"??", "\xE2\x82", true},  // a cut sequence: two units
                                          {"\xFF", "\xFF", true},
                                          {"\xFF", "\xFE", false},
                                          {"[abc]", "b", true},
                                          {"[abc]", "d", false},
                                          {"[abc]", "", false},
                                          {"[!abc]", "d", true},
                                          {"[!abc]", "a", false},
                                          {"[a-c]x", "bx", true},
                                          {"[a-c]x", "dx", false},
                                          {"[]]", "]", true},
                                          {"[]a]", "a", true},
                                          {"[!]]", "]", false},
                                          {"[!]]", "x", true},
                                          {"[-a]", "-", true},
                                          {"[a-]", "-", true},
                                          {"[a-]", "b", false},
                                          {"[[]", "[", true},
                                          {"[*]", "*", true},
                                          {"[*]", "x", false},
                                          {"[?]", "?", true},
                                          {"[\xC3\xA9-\xC3\xAB]", "\xC3\xAA", true},
                                          {"[\xC3\xA9-\xC3\xAB]", "\xC3", false},
                                          {"[/]", "/", true},
                                          // The backslash is a plain character.
                                          {"a\\b", "a\\b", true},
                                          {"\\*", "\\xyz", true},
                                          {"\\*", "*", false},
                                          {"[\\]", "\\", true},
                                          // No rule for a leading dot.
                                          {"*", ".hidden", true},
                                          {"?x", ".x", true},
                                      });
}

TEST(GlobPaths, Table) {
  expect_cases(GlobOptions::paths(), {
                                         {"/home/*", "/home/a", true},
                                         {"/home/*", "/home/a/b", false},
                                         {"/home/*", "/home/", true},
                                         {"/home/*", "/home/.bashrc", false},
                                         {"/home/.*", "/home/.bashrc", true},
                                         {"/home/?bashrc", "/home/.bashrc", false},
                                         {"/home/[.]bashrc", "/home/.bashrc", false},
                                         {"/home/[!a]bashrc", "/home/.bashrc", false},
                                         {"/home/a*", "/home/a.b", true},
                                         {"/home/*.txt", "/home/.txt", true},
                                         {"a?b", "a/b", false},
                                         {"a*b", "a/b", false},
                                         {"a[/]b", "a/b", false},
                                         {"a[!x]b", "a/b", false},
                                         {"/HOME/*.TXT", "/home/notes.txt", true},
                                         {"/home/[A-C]", "/home/b", true},
                                         {"/home/[a-c]", "/home/B", true},
                                         {"/home/[!a-c]", "/home/B", false},
                                         {"/home/\xC3\x89", "/home/\xC3\xA9", false},  // ASCII only
                                         // `**` as a whole component.
                                         {"/home/**", "/home/a", true},
                                         {"/home/**", "/home/a/b/c", true},
                                         {"/home/**", "/home", false},
                                         {"/home/**", "/home/a/.ssh/id", false},
                                         {"/home/**", "/home/.ssh", false},
                                         {"/home/**/x.txt", "/home/x.txt", true},
                                         {"/home/**/x.txt", "/home/a/b/x.txt", true},
                                         {"/home/**/x.txt", "/home/ax.txt", false},
                                         {"/home/**/x.txt", "/home/a/.git/x.txt", false},
                                         {"/home/**/.git/x", "/home/a/.git/x", true},
                                         {"**/x", "x", true},
                                         {"**/x", "a/b/x", true},
                                         {"**/x", "/x", true},
                                         {"**/x", "ax", false},
                                         {"**", "a/b", true},
                                         {"**", ".a", false},
                                         {"a/**/**/b", "a/b", true},
                                         {"a/**/**/b", "a/x/y/z/b", true},
                                         // Not a whole component: the same as `*`.
                                         {"a**b", "axyb", true},
                                         {"a**b", "a/b", false},
                                         {"a/**b", "a/xb", true},
                                         {"a/**b", "a/x/b", false},
                                     });
}

TEST(GlobPaths, LeadingDotRuleCanBeTurnedOff) {
  GlobOptions options = GlobOptions::paths();
  // Only the dot rule goes: `*` and `**` now enter hidden names, but `*` still does not cross a
  // separator.
  options.literal_leading_dot = false;
  expect_cases(options, {
                            {"/home/*", "/home/.bashrc", true},
                            {"/home/**/x", "/home/.git/x", true},
                            {"/home/*", "/home/a/b", false},
                        });
}

TEST(Glob, OtherSeparator) {
  GlobOptions options = GlobOptions::paths();
  // With `:` as the separator `/` is an ordinary character, so `a*` takes `a/b` and stops at
  // `a:b`.
  options.separator = ':';
  expect_cases(options, {{"a*", "a/b", true}, {"a*", "a:b", false}, {"**:b", "x:y:b", true}});
}

TEST(Glob, CompileErrors) {
  // The position is a byte offset. Unclosed and empty classes point at their `[`, a reversed range
  // at its first character. In the last case the leading two-byte character fills 0 and 1, `[` is
  // at 2, `x` at 3, and the range starts at 4. `[]` is reported as empty and not as unclosed,
  // although a `]` in first place is literal when another one follows.
  const struct {
    const char* pattern;
    const char* error;
  } cases[] = {
      {"[abc", "invalid glob pattern `[abc`: unclosed character class at 0"},
      {"ab[!", "invalid glob pattern `ab[!`: unclosed character class at 2"},
      {"x[a-", "invalid glob pattern `x[a-`: unclosed character class at 1"},
      {"[]", "invalid glob pattern `[]`: empty character class at 0"},
      {"a/[!]", "invalid glob pattern `a/[!]`: empty character class at 2"},
      {"[z-a]", "invalid glob pattern `[z-a]`: reversed range `z-a` in character class at 1"},
      {"\xC3\xA9[x\xC3\xA9-a]",
       "invalid glob pattern `\xC3\xA9[x\xC3\xA9-a]`: reversed range `\xC3\xA9-a` in character "
       "class at 4"},
  };
  for (const auto& c : cases) {
    // Syntax errors do not depend on the mode, so both must give the same text.
    for (const GlobOptions& options : {GlobOptions::labels(), GlobOptions::paths()}) {
      auto glob = Glob::compile(c.pattern, options);
      ASSERT_FALSE(glob) << c.pattern;
      EXPECT_EQ(glob.error(), c.error);
    }
  }
}

TEST(Glob, KeepsPattern) {
  EXPECT_EQ(Glob::compile("a/*", GlobOptions::paths())->pattern(), "a/*");
}

TEST(Glob, StarsDoNotBacktrackExponentially) {
  // A classic blow-up for backtracking matchers; the automaton walks it once.
  std::string pattern;
  // Forty stars over a run of equal letters can be split in an enormous number of ways, and a
  // backtracking matcher would try them all before giving up on the missing `b`.
  for (int i = 0; i < 40; ++i) pattern += "a*";
  pattern += "b";
  const std::string text(20000, 'a');
  for (const GlobOptions& options : {GlobOptions::labels(), GlobOptions::paths()}) {
    auto glob = Glob::compile(pattern, options);
    ASSERT_TRUE(glob);
    EXPECT_FALSE(glob->matches(text));
    // The same text with the `b` added must match, so a matcher that merely gave up early would
    // fail here.
    EXPECT_TRUE(glob->matches(text + "b"));
  }
}

// In label mode the syntax is that of POSIX fnmatch(3) without escapes, so
// glibc serves as a reference on random ASCII patterns it agrees are valid.
TEST(GlobLabels, AgreesWithFnmatch) {
  // A fixed seed gives the same sequence on each run with the same standard library, so a failure
  // can be repeated.
  std::mt19937 rng(7);
  // More than half of these characters have a meaning in a pattern, so short random strings often
  // form stars, classes, ranges and negations.
  const std::string alphabet = "ab/*?[]!-";  // no "[." etc.: collating elements
  const auto random_text = [&](size_t max) {
    // The length is drawn first, from 0 to max inclusive, so empty patterns and texts occur too.
    // The spaces are placeholders that the loop overwrites.
    std::string s(std::uniform_int_distribution<size_t>(0, max)(rng), ' ');
    for (char& c : s)
      c = alphabet[std::uniform_int_distribution<size_t>(0, alphabet.size() - 1)(rng)];
    return s;
  };
  int compared = 0;
  for (int i = 0; i < 20000; ++i) {
    const std::string pattern = random_text(8);
    auto glob = Glob::compile(pattern, GlobOptions::labels());
    // Random patterns are often malformed, for example `[a` without its end. They are skipped
    // because fnmatch reports no such error and there would be nothing to compare.
    if (!glob) continue;
    for (int j = 0; j < 8; ++j) {
      const std::string text = random_text(6);
      // Without FNM_PATHNAME and FNM_PERIOD, fnmatch gives `/` and a leading dot no special
      // meaning, as in label mode.
      const bool want = fnmatch(pattern.c_str(), text.c_str(), FNM_NOESCAPE) == 0;
      ASSERT_EQ(glob->matches(text), want) << "pattern `" << pattern << "` text `" << text << "`";
      ++compared;
    }
  }
  // At most 20000 times 8 comparisons are possible. The lower bound keeps the test from passing
  // emptily if compile() began to refuse nearly every pattern.
  EXPECT_GT(compared, 10000);
}

}  // namespace
}  // namespace tavorin
