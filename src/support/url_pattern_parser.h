#pragma once
// WHATWG URL Pattern Standard: the pattern-string machinery shared by the
// constructor string parser and component compilation — tokenizer, pattern
// parser, and the generators of regular expressions and pattern strings.
// Exposed separately so it can be tested without URL parsing.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "support/code_point.h"
#include "support/result.h"

namespace tavorin::url_pattern {

// Pattern strings are decoded with decode_utf8_lossy (support/code_point.h),
// so every later step sees scalar values only. This is `input` with its
// ill-formed UTF-8 replaced the same way, kept as UTF-8.
std::string to_scalar_values(std::string_view input);

// ECMAScript IdentifierStart / IdentifierPart.
bool is_valid_name_code_point(char32_t c, bool first);

enum class TokenType {
  Open,
  Close,
  Regexp,
  Name,
  Char,
  EscapedChar,
  OtherModifier,
  Asterisk,
  End,
  InvalidChar,
};

struct Token {
  TokenType type = TokenType::InvalidChar;
  size_t index = 0;   // code point index of the token's first code point in the input
  std::string value;  // UTF-8
};

enum class TokenizePolicy { Strict, Lenient };

// Fails only under the strict policy.
Result<std::vector<Token>> tokenize(std::u32string_view input, TokenizePolicy policy);

enum class PartType { FixedText, Regexp, SegmentWildcard, FullWildcard };
enum class PartModifier { None, Optional, ZeroOrMore, OneOrMore };

struct Part {
  PartType type = PartType::FixedText;
  std::string value;
  PartModifier modifier = PartModifier::None;
  std::string name;
  std::string prefix;
  std::string suffix;
};

struct Options {
  std::string delimiter_code_point;  // "" or one ASCII code point
  std::string prefix_code_point;     // "" or one ASCII code point
  bool ignore_case = false;
};

Options default_options();
Options hostname_options();
Options pathname_options();

// Validates and encodes a fixed-text piece of a pattern string.
using EncodingCallback = std::function<Result<std::string>(std::string_view)>;

Result<std::vector<Part>> parse_pattern_string(std::string_view input, const Options& options,
                                               const EncodingCallback& encode);

std::string escape_regexp_string(std::string_view input);
std::string escape_pattern_string(std::string_view input);
std::string segment_wildcard_regexp(const Options& options);

struct RegexpAndNames {
  std::string regexp;  // ECMAScript syntax, to be compiled with the 'v' flag
  std::vector<std::string> names;
};
RegexpAndNames generate_regular_expression_and_name_list(const std::vector<Part>& parts,
                                                         const Options& options);
std::string generate_pattern_string(const std::vector<Part>& parts, const Options& options);

}  // namespace tavorin::url_pattern
