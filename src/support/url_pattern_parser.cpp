/*
 * Turns a URL pattern string into a list of parts, and turns such a list into either a regular
 * expression or a normalised pattern string. The text is decoded to code points, split into UTF-8
 * tokens, then folded into fixed text and matching groups, with an encoding callback applied to
 * the literal text on the way. Both generators need the options the parser was given, because a
 * segment wildcard part stores no regex text and is rebuilt from the delimiter. Errors travel back
 * as failed results, and the first one ends the parse.
 */
#include "support/url_pattern_parser.h"

#include <unicode/uchar.h>

#include <optional>

namespace tavorin::url_pattern {

// ---------------------------------------------------------------------------
// UTF-8

std::string to_scalar_values(std::string_view input) {
  // Pure ASCII input is returned as it is; one byte of 0x80 or above sends the whole string
  // through the lossy decoder and back.
  for (unsigned char c : input) {
    if (c >= 0x80) return encode_utf8(decode_utf8_lossy(input));
  }
  return std::string(input);
}

// `first` selects the stricter rule for the start of a name: digits and the two joiners U+200C and
// U+200D are accepted only later, so "a1" is a name and "1a" is not. The pattern string generator
// passes false to ask whether text would be swallowed by a name written before it.
bool is_valid_name_code_point(char32_t c, bool first) {
  if (c == '$' || c == '_') return true;
  if (first) return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ID_START);
  if (c == 0x200C || c == 0x200D) return true;
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ID_CONTINUE);
}

// ---------------------------------------------------------------------------
// Tokenizer

namespace {

// Splits the input in one pass. `index_` is the start of the current token and moves only when a
// token is added, while `next_index_` is one past the last code point read and may run ahead
// during a scan. Each branch of the main loop must therefore add a token or fail, or the loop
// would not advance. The input is only viewed, so it must outlive the tokenizer, and run() moves
// the tokens out, so an instance serves one call.
class Tokenizer {
 public:
  Tokenizer(std::u32string_view input, TokenizePolicy policy) : input_(input), policy_(policy) {}

  Result<std::vector<Token>> run() {
    const size_t len = input_.size();
    while (index_ < len) {
      seek_and_get_next_code_point(index_);
      if (code_point_ == '*') {
        add_token_with_default_position_and_length(TokenType::Asterisk);
        continue;
      }
      if (code_point_ == '+' || code_point_ == '?') {
        add_token_with_default_position_and_length(TokenType::OtherModifier);
        continue;
      }
      if (code_point_ == '\\') {
        // A backslash at the very end has nothing to escape. Checking first also keeps the read
        // below inside the input.
        if (index_ == len - 1) {
          if (!error(next_index_, index_)) return fail("invalid pattern: trailing backslash");
          continue;
        }
        const size_t escaped_index = next_index_;
        get_next_code_point();
        // The value starts after the backslash, so "\:" yields an escaped character token holding
        // ":" alone.
        add_token_with_default_length(TokenType::EscapedChar, next_index_, escaped_index);
        continue;
      }
      if (code_point_ == '{') {
        add_token_with_default_position_and_length(TokenType::Open);
        continue;
      }
      if (code_point_ == '}') {
        add_token_with_default_position_and_length(TokenType::Close);
        continue;
      }
      if (code_point_ == ':') {
        size_t name_position = next_index_;
        const size_t name_start = name_position;
        // For ":id/" at index 0, name_start is 1, the scan accepts "i" and "d" and stops at "/"
        // with name_position 3. The token value is "id" and scanning resumes at the slash. The
        // code point that ended the name is read again by the main loop.
        while (name_position < len) {
          seek_and_get_next_code_point(name_position);
          if (!is_valid_name_code_point(code_point_, name_position == name_start)) break;
          name_position = next_index_;
        }
        if (name_position <= name_start) {
          if (!error(name_start, index_)) return fail("invalid pattern: missing group name");
          continue;
        }
        add_token_with_default_length(TokenType::Name, name_position, name_start);
        continue;
      }
      if (code_point_ == '(') {
        auto r = regexp_token();
        if (!r) return fail(r.error());
        continue;
      }
      add_token_with_default_position_and_length(TokenType::Char);
    }
    // The end token has an empty value and sits one past the last code point. The pattern parser
    // relies on it to know that the input finished properly.
    add_token_with_default_length(TokenType::End, index_, index_);
    return std::move(tokens_);
  }

 private:
  // Consumes a "(...)" group. Fails only under the strict policy.
  Result<void> regexp_token() {
    const size_t len = input_.size();
    // The opening parenthesis has already been read, so the depth starts at 1. The position only
    // passes a closing parenthesis when the depth reaches 0, which tells a finished group from
    // input that ran out.
    size_t depth = 1;
    size_t regexp_position = next_index_;
    const size_t regexp_start = regexp_position;
    const char* problem = nullptr;
    while (regexp_position < len) {
      seek_and_get_next_code_point(regexp_position);
      if (code_point_ >= 0x80) {
        problem = "invalid pattern: non-ASCII regular expression";
        break;
      }
      // This applies to the first position only; a "?" further in is an ordinary part of the
      // expression.
      if (regexp_position == regexp_start && code_point_ == '?') {
        problem = "invalid pattern: regular expression group starts with '?'";
        break;
      }
      if (code_point_ == '\\') {
        if (regexp_position == len - 1) {
          problem = "invalid pattern: trailing backslash in regular expression";
          break;
        }
        // The escaped code point is consumed together with its backslash, so "\)" does not close
        // the group and "\(" does not open one.
        get_next_code_point();
        if (code_point_ >= 0x80) {
          problem = "invalid pattern: non-ASCII regular expression";
          break;
        }
        regexp_position = next_index_;
        continue;
      }
      if (code_point_ == ')') {
        --depth;
        if (depth == 0) {
          regexp_position = next_index_;
          break;
        }
      } else if (code_point_ == '(') {
        ++depth;
        if (regexp_position == len - 1) {
          problem = "invalid pattern: unterminated regular expression group";
          break;
        }
        // Looks one code point ahead and then steps back, so the "?" is scanned again as normal
        // content. "(a(?:b))" passes, while "(a(b))" is refused because its inner parenthesis is
        // not followed by "?". The check just above ensures that there is a code point to look at.
        const size_t temporary_position = next_index_;
        get_next_code_point();
        if (code_point_ != '?') {
          problem = "invalid pattern: capturing group inside a regular expression";
          break;
        }
        next_index_ = temporary_position;
      }
      regexp_position = next_index_;
    }
    if (problem) {
      // Under the lenient policy only the "(" becomes an invalid character token; scanning resumes
      // right after it, so the rest of the failed group is tokenized as ordinary pattern text.
      if (!error(regexp_start, index_)) return fail(problem);
      return {};
    }
    if (depth != 0) {
      if (!error(regexp_start, index_))
        return fail("invalid pattern: unterminated regular expression group");
      return {};
    }
    // Subtracts the closing parenthesis. For "(ab)" at index 0 the start is 1 and the end position
    // is 4, giving length 2; "()" gives 0.
    const size_t regexp_length = regexp_position - regexp_start - 1;
    if (regexp_length == 0) {
      if (!error(regexp_start, index_)) return fail("invalid pattern: empty regular expression");
      return {};
    }
    add_token(TokenType::Regexp, regexp_position, regexp_start, regexp_length);
    return {};
  }

  // There is no bounds check here: callers must make sure that `next_index_` is below the input
  // size.
  void get_next_code_point() {
    code_point_ = input_[next_index_];
    ++next_index_;
  }
  void seek_and_get_next_code_point(size_t index) {
    next_index_ = index;
    get_next_code_point();
  }
  // The recorded index counts code points of the input, not bytes, and marks where the token
  // begins, including a ":" or "(" that the value leaves out. Setting `index_` last is what moves
  // the tokenizer on.
  void add_token(TokenType type, size_t next_position, size_t value_position, size_t value_length) {
    Token t;
    t.type = type;
    t.index = index_;
    t.value = encode_utf8(input_.substr(value_position, value_length));
    tokens_.push_back(std::move(t));
    index_ = next_position;
  }
  void add_token_with_default_length(TokenType type, size_t next_position, size_t value_position) {
    add_token(type, next_position, value_position, next_position - value_position);
  }
  void add_token_with_default_position_and_length(TokenType type) {
    add_token_with_default_length(type, next_index_, index_);
  }
  // Returns false when the policy is strict (the caller fails).
  bool error(size_t next_position, size_t value_position) {
    if (policy_ == TokenizePolicy::Strict) return false;
    add_token_with_default_length(TokenType::InvalidChar, next_position, value_position);
    return true;
  }

  std::u32string_view input_;
  TokenizePolicy policy_;
  std::vector<Token> tokens_;
  size_t index_ = 0;
  size_t next_index_ = 0;
  char32_t code_point_ = 0;
};

}  // namespace

Result<std::vector<Token>> tokenize(std::u32string_view input, TokenizePolicy policy) {
  return Tokenizer(input, policy).run();
}

// ---------------------------------------------------------------------------
// Options

Options default_options() { return Options{}; }
Options hostname_options() { return Options{".", "", false}; }
Options pathname_options() { return Options{"/", "/", false}; }

namespace {

// A backslash before each of `specials`; both escapers are ASCII-only.
std::string escape(std::string_view input, std::string_view specials) {
  std::string result;
  result.reserve(input.size());
  for (char c : input) {
    if (specials.find(c) != std::string_view::npos) result.push_back('\\');
    result.push_back(c);
  }
  return result;
}

}  // namespace

// The slash is escaped along with the regex operators, so "a.b/c" becomes "a\.b\/c".
std::string escape_regexp_string(std::string_view input) {
  return escape(input, ".+*?^${}()[]|/\\");
}

std::string escape_pattern_string(std::string_view input) { return escape(input, "+*?:{}()\\"); }

// With "/" as the delimiter this gives "[^\/]+?", a lazy run that stays within one path segment.
// With an empty delimiter it gives "[^]+?", which in ECMAScript syntax matches one or more of any
// character. The parser compares custom groups with this exact text, so both sides must build it
// here.
std::string segment_wildcard_regexp(const Options& options) {
  return "[^" + escape_regexp_string(options.delimiter_code_point) + "]+?";
}

// ---------------------------------------------------------------------------
// Pattern parser

namespace {

constexpr std::string_view kFullWildcardRegexpValue = ".*";

// Folds tokens into parts by recursive-free descent with one token of lookahead. Literal text
// gathers in `pending_fixed_value_` and must be flushed before another part is appended, or the
// parts would end up out of order. Token pointers stay valid because the token vector is not
// changed after construction. The options and the encoder are held by reference and must outlive
// the parser.
class PatternParser {
 public:
  PatternParser(std::vector<Token> tokens, const Options& options, const EncodingCallback& encode)
      : tokens_(std::move(tokens)),
        options_(options),
        encode_(encode),
        segment_wildcard_regexp_(segment_wildcard_regexp(options)) {}

  Result<std::vector<Part>> run() {
    while (index_ < tokens_.size()) {
      const Token* char_token = try_consume(TokenType::Char);
      const Token* name_token = try_consume(TokenType::Name);
      const Token* regexp_or_wildcard_token = try_consume_regexp_or_wildcard(name_token);
      if (name_token || regexp_or_wildcard_token) {
        std::string prefix;
        if (char_token) prefix = char_token->value;
        // Only the configured prefix character attaches to the group after it. With "/" as the
        // prefix, "/:id" becomes one part with prefix "/", while "a:id" becomes fixed text "a"
        // followed by a group with no prefix.
        if (!prefix.empty() && prefix != options_.prefix_code_point) {
          pending_fixed_value_ += prefix;
          prefix.clear();
        }
        if (auto r = maybe_add_part_from_pending_fixed_value(); !r) return fail(r.error());
        const Token* modifier_token = try_consume_modifier();
        if (auto r = add_part(prefix, name_token, regexp_or_wildcard_token, "", modifier_token); !r)
          return fail(r.error());
        continue;
      }
      // The character was already consumed at the top of the loop in case it was a prefix. An
      // escaped character is never tried as a prefix, so "\/:id" keeps its slash as fixed text.
      const Token* fixed_token = char_token;
      if (!fixed_token) fixed_token = try_consume(TokenType::EscapedChar);
      if (fixed_token) {
        pending_fixed_value_ += fixed_token->value;
        continue;
      }
      if (try_consume(TokenType::Open)) {
        // Inside braces the whole text before the group is its prefix, whatever the options say,
        // and the text after it is the suffix. consume_text() stops at a "{", so nested braces
        // fail at the check for "}".
        std::string prefix = consume_text();
        name_token = try_consume(TokenType::Name);
        regexp_or_wildcard_token = try_consume_regexp_or_wildcard(name_token);
        std::string suffix = consume_text();
        if (!try_consume(TokenType::Close)) return fail("invalid pattern: expected '}'");
        const Token* modifier_token = try_consume_modifier();
        if (auto r = add_part(prefix, name_token, regexp_or_wildcard_token, suffix, modifier_token);
            !r)
          return fail(r.error());
        continue;
      }
      // Reached when no other rule accepts the token. At the end of input this flushes the last
      // text; a stray "}" or a "+" with nothing to modify fails on the next line.
      if (auto r = maybe_add_part_from_pending_fixed_value(); !r) return fail(r.error());
      if (!try_consume(TokenType::End)) return fail("invalid pattern: unexpected character");
    }
    return std::move(parts_);
  }

 private:
  const Token* try_consume(TokenType type) {
    if (index_ >= tokens_.size()) return nullptr;
    const Token& next = tokens_[index_];
    if (next.type != type) return nullptr;
    ++index_;
    return &next;
  }
  const Token* try_consume_modifier() {
    if (const Token* t = try_consume(TokenType::OtherModifier)) return t;
    return try_consume(TokenType::Asterisk);
  }
  const Token* try_consume_regexp_or_wildcard(const Token* name_token) {
    const Token* t = try_consume(TokenType::Regexp);
    // After a name, an asterisk is left for try_consume_modifier(), so ":a*" is a repeated group.
    // In "**" the first is a wildcard and the second its modifier.
    if (!name_token && !t) t = try_consume(TokenType::Asterisk);
    return t;
  }
  std::string consume_text() {
    std::string result;
    while (true) {
      const Token* t = try_consume(TokenType::Char);
      if (!t) t = try_consume(TokenType::EscapedChar);
      if (!t) break;
      result += t->value;
    }
    return result;
  }
  Result<void> maybe_add_part_from_pending_fixed_value() {
    if (pending_fixed_value_.empty()) return {};
    // The encoder sees the whole run of literal text at once rather than one character at a time.
    auto encoded = encode_(pending_fixed_value_);
    if (!encoded) return fail(encoded.error());
    pending_fixed_value_.clear();
    Part part;
    part.type = PartType::FixedText;
    part.value = std::move(*encoded);
    parts_.push_back(std::move(part));
    return {};
  }
  bool is_duplicate_name(const std::string& name) const {
    // Fixed text parts have an empty name, which cannot clash because group names are never empty.
    for (const Part& p : parts_)
      if (p.name == name) return true;
    return false;
  }
  Result<void> add_part(const std::string& prefix, const Token* name_token,
                        const Token* regexp_or_wildcard_token, const std::string& suffix,
                        const Token* modifier_token) {
    PartModifier modifier = PartModifier::None;
    if (modifier_token) {
      if (modifier_token->value == "?")
        modifier = PartModifier::Optional;
      else if (modifier_token->value == "*")
        modifier = PartModifier::ZeroOrMore;
      else if (modifier_token->value == "+")
        modifier = PartModifier::OneOrMore;
    }
    // Braces without a group or modifier have no effect, so their text joins the surrounding run:
    // "a{b}c" ends up as the single fixed text "abc".
    if (!name_token && !regexp_or_wildcard_token && modifier == PartModifier::None) {
      pending_fixed_value_ += prefix;
      return {};
    }
    if (auto r = maybe_add_part_from_pending_fixed_value(); !r) return r;
    if (!name_token && !regexp_or_wildcard_token) {
      if (prefix.empty()) return {};
      auto encoded = encode_(prefix);
      if (!encoded) return fail(encoded.error());
      Part part;
      part.type = PartType::FixedText;
      part.value = std::move(*encoded);
      part.modifier = modifier;
      parts_.push_back(std::move(part));
      return {};
    }
    std::string regexp_value;
    if (!regexp_or_wildcard_token)
      regexp_value = segment_wildcard_regexp_;
    else if (regexp_or_wildcard_token->type == TokenType::Asterisk)
      regexp_value = kFullWildcardRegexpValue;
    else
      regexp_value = regexp_or_wildcard_token->value;
    PartType type = PartType::Regexp;
    // Custom groups that spell out a built-in wildcard are reduced to it, so "(.*)" and "*" give
    // the same part type. The value is cleared because the generators derive the text from the
    // type.
    if (regexp_value == segment_wildcard_regexp_) {
      type = PartType::SegmentWildcard;
      regexp_value.clear();
    } else if (regexp_value == kFullWildcardRegexpValue) {
      type = PartType::FullWildcard;
      regexp_value.clear();
    }
    std::string name;
    if (name_token) {
      name = name_token->value;
    } else if (regexp_or_wildcard_token) {
      name = std::to_string(next_numeric_name_);
      ++next_numeric_name_;
    }
    if (is_duplicate_name(name)) return fail("invalid pattern: duplicate group name");
    // The encoder runs even when the prefix or suffix is empty, so it has to accept an empty
    // string.
    auto encoded_prefix = encode_(prefix);
    if (!encoded_prefix) return fail(encoded_prefix.error());
    auto encoded_suffix = encode_(suffix);
    if (!encoded_suffix) return fail(encoded_suffix.error());
    Part part;
    part.type = type;
    part.value = std::move(regexp_value);
    part.modifier = modifier;
    part.name = std::move(name);
    part.prefix = std::move(*encoded_prefix);
    part.suffix = std::move(*encoded_suffix);
    parts_.push_back(std::move(part));
    return {};
  }

  std::vector<Token> tokens_;
  const Options& options_;
  const EncodingCallback& encode_;
  std::string segment_wildcard_regexp_;
  std::vector<Part> parts_;
  std::string pending_fixed_value_;
  size_t index_ = 0;
  size_t next_numeric_name_ = 0;
};

std::string modifier_to_string(PartModifier m) {
  switch (m) {
    case PartModifier::ZeroOrMore:
      return "*";
    case PartModifier::Optional:
      return "?";
    case PartModifier::OneOrMore:
      return "+";
    case PartModifier::None:
      break;
  }
  return "";
}

bool starts_with_ascii_digit(std::string_view s) {
  return !s.empty() && s[0] >= '0' && s[0] <= '9';
}

// Four bytes are enough for any UTF-8 code point. The cut may split a later one, but only the
// first is used; empty text gives 0, which is not a name character.
char32_t first_code_point(std::string_view s) {
  std::u32string cps = decode_utf8_lossy(s.substr(0, std::min<size_t>(s.size(), 4)));
  return cps.empty() ? 0 : cps[0];
}

char32_t last_code_point(std::string_view s) {
  // The window may begin in the middle of a code point, which affects only the front of the
  // decoded text, not the last element returned.
  std::u32string cps = decode_utf8_lossy(s.substr(s.size() - std::min<size_t>(s.size(), 4)));
  return cps.empty() ? 0 : cps.back();
}

}  // namespace

Result<std::vector<Part>> parse_pattern_string(std::string_view input, const Options& options,
                                               const EncodingCallback& encode) {
  // The decoded text is a temporary that lives until this statement ends; the tokens own their
  // values, so nothing refers to it afterwards.
  auto tokens = tokenize(decode_utf8_lossy(input), TokenizePolicy::Strict);
  if (!tokens) return fail(tokens.error());
  return PatternParser(std::move(*tokens), options, encode).run();
}

RegexpAndNames generate_regular_expression_and_name_list(const std::vector<Part>& parts,
                                                         const Options& options) {
  RegexpAndNames out;
  std::string& result = out.regexp;
  result = "^";
  for (const Part& part : parts) {
    if (part.type == PartType::FixedText) {
      if (part.modifier == PartModifier::None) {
        result += escape_regexp_string(part.value);
      } else {
        result +=
            "(?:" + escape_regexp_string(part.value) + ")" + modifier_to_string(part.modifier);
      }
      continue;
    }
    // Names are listed in the order in which their capturing groups are written below. The other
    // groups added here use "(?:" so that they do not shift that numbering.
    out.names.push_back(part.name);
    std::string regexp_value = part.value;
    if (part.type == PartType::SegmentWildcard)
      regexp_value = segment_wildcard_regexp(options);
    else if (part.type == PartType::FullWildcard)
      regexp_value = kFullWildcardRegexpValue;
    if (part.prefix.empty() && part.suffix.empty()) {
      if (part.modifier == PartModifier::None || part.modifier == PartModifier::Optional) {
        result += "(" + regexp_value + ")" + modifier_to_string(part.modifier);
      } else {
        // The repetition sits inside the capture, so the group returns everything matched and not
        // just the last round.
        result += "((?:" + regexp_value + ")" + modifier_to_string(part.modifier) + ")";
      }
      continue;
    }
    const std::string prefix = escape_regexp_string(part.prefix);
    const std::string suffix = escape_regexp_string(part.suffix);
    if (part.modifier == PartModifier::None || part.modifier == PartModifier::Optional) {
      // The prefix and suffix stay outside the capture but inside the modifier. For the path
      // pattern "/:id?" this gives "(?:\/([^\/]+?))?", so the slash is optional along with the
      // value and is not part of it.
      result += "(?:" + prefix + "(" + regexp_value + ")" + suffix + ")" +
                modifier_to_string(part.modifier);
      continue;
    }
    // Between two repeats the text must hold the suffix of one and the prefix of the next. "/:p+"
    // therefore matches "/a/b" and captures "a/b": the outer prefix is left out and the inner
    // slash is kept. For "*" the whole group is made optional as well.
    result += "(?:" + prefix + "((?:" + regexp_value + ")(?:" + suffix + prefix +
              "(?:" + regexp_value + "))*)" + suffix + ")";
    if (part.modifier == PartModifier::ZeroOrMore) result += "?";
  }
  result += "$";
  return out;
}

// Writes each part in its shortest form and adds braces where the parser would otherwise read the
// neighbouring text differently.
std::string generate_pattern_string(const std::vector<Part>& parts, const Options& options) {
  std::string result;
  const char32_t prefix_cp = options.prefix_code_point.empty()
                                 ? 0
                                 : static_cast<unsigned char>(options.prefix_code_point[0]);
  for (size_t index = 0; index < parts.size(); ++index) {
    const Part& part = parts[index];
    const Part* previous = index > 0 ? &parts[index - 1] : nullptr;
    const Part* next = index + 1 < parts.size() ? &parts[index + 1] : nullptr;
    if (part.type == PartType::FixedText) {
      if (part.modifier == PartModifier::None) {
        result += escape_pattern_string(part.value);
        continue;
      }
      result += '{';
      result += escape_pattern_string(part.value);
      result += '}';
      result += modifier_to_string(part.modifier);
      continue;
    }
    const bool custom_name = !starts_with_ascii_digit(part.name);
    // Text other than the configured prefix is tied to a group only by braces; without them the
    // parser would take it as separate fixed text.
    bool needs_grouping =
        !part.suffix.empty() || (!part.prefix.empty() && part.prefix != options.prefix_code_point);
    // A bare name runs on for as long as name characters follow. A group "id" followed by the text
    // "b" must be written "{:id}b", since ":idb" would be one name; before "." no braces are
    // needed.
    if (!needs_grouping && custom_name && part.type == PartType::SegmentWildcard &&
        part.modifier == PartModifier::None && next && next->prefix.empty() &&
        next->suffix.empty()) {
      if (next->type == PartType::FixedText) {
        needs_grouping =
            !next->value.empty() && is_valid_name_code_point(first_code_point(next->value), false);
      } else {
        // An unnamed group directly after a name would be taken as that name's own expression, or
        // an asterisk as its modifier.
        needs_grouping = starts_with_ascii_digit(next->name);
      }
    }
    // Keeps a separate prefix character from being absorbed. Fixed text "/" followed by a group
    // without a prefix is written "/{:id}", because "/:id" would make the slash that group's
    // prefix.
    if (!needs_grouping && part.prefix.empty() && previous &&
        previous->type == PartType::FixedText && !previous->value.empty() && prefix_cp != 0 &&
        last_code_point(previous->value) == prefix_cp) {
      needs_grouping = true;
    }
    if (needs_grouping) result += "{";
    result += escape_pattern_string(part.prefix);
    if (custom_name) {
      result += ':';
      result += part.name;
    }
    if (part.type == PartType::Regexp) {
      result += '(';
      // The value is regular expression source and goes out without escaping, which would change
      // its meaning.
      result += part.value;
      result += ')';
    } else if (part.type == PartType::SegmentWildcard && !custom_name) {
      result += '(';
      result += segment_wildcard_regexp(options);
      result += ')';
    } else if (part.type == PartType::FullWildcard) {
      // A bare "*" right after an unmodified group would be read as that group's modifier, so
      // "(.*)" is written there. After fixed text, after a modifier or inside braces it can only
      // be a wildcard. A named wildcard needs the long form too, as in ":a(.*)".
      if (!custom_name &&
          (!previous || previous->type == PartType::FixedText ||
           previous->modifier != PartModifier::None || needs_grouping || !part.prefix.empty())) {
        result += "*";
      } else {
        result += "(";
        result += kFullWildcardRegexpValue;
        result += ")";
      }
    }
    // Stops the name before a suffix that could continue it: name "id" with suffix "s" becomes
    // "{:id\s}". The pattern escaper adds no second backslash, as none of the characters it
    // escapes is valid in a name.
    if (part.type == PartType::SegmentWildcard && custom_name && !part.suffix.empty() &&
        is_valid_name_code_point(first_code_point(part.suffix), false)) {
      result += "\\";
    }
    result += escape_pattern_string(part.suffix);
    if (needs_grouping) result += "}";
    // Written after the closing brace so that it covers the prefix and suffix as well as the
    // group.
    result += modifier_to_string(part.modifier);
  }
  return result;
}

}  // namespace tavorin::url_pattern
