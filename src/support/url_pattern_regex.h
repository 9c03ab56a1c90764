#pragma once
// The regular expressions URL Pattern generates are ECMAScript expressions
// compiled with the 'v' (unicodeSets) flag. They are translated here into
// PCRE2 syntax with the same meaning (ASCII \d \w \b, ECMAScript \s and '.',
// set operations in classes, end-only '$') and run by PCRE2 in UTF mode.
// The compiled code is immutable and shared; every match uses its own match
// data, so one EcmaRegex may be used from several threads at once.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace tavorin::url_pattern {

struct TranslatedRegex {
  std::string pcre2;  // PCRE2 pattern text
  // For each PCRE2 capturing group, in order: true for the expression's
  // unnamed groups (a URL pattern's own groups), false for named groups
  // and for groups the translation adds.
  std::vector<bool> pattern_group;
};

// Fails with a text naming the problem when the expression is not valid
// ECMAScript 'v'-mode syntax (or uses a feature PCRE2 cannot express).
Result<TranslatedRegex> translate_ecmascript_regex(std::string_view source, bool ignore_case);

class EcmaRegex {
 public:
  static Result<EcmaRegex> compile(std::string_view source, bool ignore_case);

  // The matched unnamed capturing groups, in order (nullopt for a group that
  // did not participate), or nullopt when the input does not match. Input
  // that is not valid UTF-8, or a match that exceeds the resource limits,
  // counts as no match.
  std::optional<std::vector<std::optional<std::string>>> exec(std::string_view input) const;
  bool test(std::string_view input) const;

 private:
  struct Code;
  std::shared_ptr<const Code> code_;
  std::vector<size_t> group_numbers_;  // PCRE2 group numbers of the unnamed groups
};

}  // namespace tavorin::url_pattern
