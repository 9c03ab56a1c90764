// Turns an ECMAScript regular expression in 'v'-flag syntax into PCRE2 text, compiles it and
// matches UTF-8 input with it. A recursive-descent pass reads code points and appends PCRE2 text
// to one buffer while it lists the capture groups. Since group numbers can still shift during that
// pass, references go in as placeholders and are resolved once parsing ends. Compilation then
// keeps the PCRE2 numbers of the unnamed groups, and matching returns just those captures. The
// width macro has to be defined before pcre2.h is included, because it selects the 8-bit functions
// used here.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "support/url_pattern_regex.h"

#include <pcre2.h>

#include <algorithm>
#include <map>

#include "support/url_pattern_parser.h"

namespace tavorin::url_pattern {

namespace {

// ECMAScript \s: WhiteSpace and LineTerminator.
constexpr const char* kWhiteSpaceItems =
    "\\x{9}-\\x{d}\\x{20}\\x{a0}\\x{1680}\\x{2000}-\\x{200a}\\x{2028}\\x{2029}\\x{202f}"
    "\\x{205f}\\x{3000}\\x{feff}";
// '.' without the 's' flag: anything but a LineTerminator.
constexpr const char* kDot = "[^\\x{a}\\x{d}\\x{2028}\\x{2029}]";
// The inline 's' setting covers just this group. A bare PCRE2 '.' would leave out newline, and
// then [^] and negated sets would too.
constexpr const char* kAnyChar = "(?s:.)";
// Groups, lookarounds and classes all add to the same depth, so this bounds the recursion of the
// parser whatever mix a pattern nests.
constexpr int kMaxNesting = 100;

// Builds the digits from the low end: 0x1F gives 'f', then '1' is put in front, for \x{1f}. The
// do-while lets 0 produce \x{0}. Writing literals this way means that none can act as PCRE2
// syntax, and that a control character in the source cannot be mistaken for a placeholder mark in
// the output.
std::string hex_escape(char32_t c) {
  static const char* digits = "0123456789abcdef";
  std::string h;
  do {
    h.insert(h.begin(), digits[c & 0xF]);
    c >>= 4;
  } while (c);
  return "\\x{" + h + "}";
}

// Decides which characters a backslash may make literal both inside and outside classes.
// character_escape adds '/' to them.
bool is_syntax_character(char32_t c) {
  switch (c) {
    case '^':
    case '$':
    case '\\':
    case '.':
    case '*':
    case '+':
    case '?':
    case '(':
    case ')':
    case '[':
    case ']':
    case '{':
    case '}':
    case '|':
      return true;
    default:
      return false;
  }
}

// Characters that cannot stand bare inside a class. class_set_character handles the backslash
// before it asks, so that one starts an escape instead of failing.
bool is_class_set_syntax_character(char32_t c) {
  switch (c) {
    case '(':
    case ')':
    case '[':
    case ']':
    case '{':
    case '}':
    case '/':
    case '-':
    case '\\':
    case '|':
      return true;
    default:
      return false;
  }
}

// Each of these may stand alone in a class but not twice in a row: [!a] parses, while [!!] is
// refused.
bool is_class_set_reserved_double_punctuator_char(char32_t c) {
  switch (c) {
    case '&':
    case '!':
    case '#':
    case '$':
    case '%':
    case '*':
    case '+':
    case ',':
    case '.':
    case ':':
    case ';':
    case '<':
    case '=':
    case '>':
    case '?':
    case '@':
    case '^':
    case '`':
    case '~':
      return true;
    default:
      return false;
  }
}

// Escapes admitted only inside a class, so \& works in [\&] but is an error outside one.
bool is_class_set_reserved_punctuator(char32_t c) {
  switch (c) {
    case '&':
    case '-':
    case '!':
    case '#':
    case '%':
    case ',':
    case ':':
    case ';':
    case '<':
    case '=':
    case '>':
    case '@':
    case '`':
    case '~':
      return true;
    default:
      return false;
  }
}

// Returns -1 for a non-digit, which includes the end marker from peek(), so callers can read ahead
// without a bounds check.
int hex_value(char32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  return -1;
}

bool is_ascii_letter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A class operand, kept as PCRE2 fragments so unions stay a plain bracket
// expression and only set operations need lookarounds.
struct ClassSet {
  // Literals are stored as hex escapes, so no raw '^' or ']' gets in here and two item lists can
  // simply be joined. Anything that needs brackets or a lookaround of its own goes into matchers.
  std::string items;                  // usable between '[' and ']'
  std::vector<std::string> matchers;  // single-character PCRE2 atoms
  std::vector<std::string> strings;   // PCRE2 text for multi-character strings (\q)
  bool may_contain_empty = false;     // \q{} with an empty alternative

  bool simple() const { return matchers.empty() && strings.empty() && !may_contain_empty; }
  bool has_strings() const { return !strings.empty() || may_contain_empty; }
  // A PCRE2 atom matching one element of the set.
  std::string atom() const {
    // An empty set becomes (?!), which fails at every position, because PCRE2 would not read [] as
    // an empty class.
    if (simple()) return items.empty() ? "(?!)" : "[" + items + "]";
    std::string out = "(?:";
    bool first = true;
    auto add = [&](const std::string& alt) {
      if (!first) out += "|";
      out += alt;
      first = false;
    };
    // PCRE2 takes the first alternative that works, so the order matters: multi-character strings
    // come before single characters, and the empty string is last. With "ab", 'a' and the empty
    // string, the input "ab" is taken whole.
    for (const std::string& s : strings) add(s);
    for (const std::string& m : matchers) add(m);
    if (!items.empty()) add("[" + items + "]");
    if (may_contain_empty) add("");
    if (first) add("(?!)");
    out += ")";
    return out;
  }
  void add_union(ClassSet&& other) {
    items += other.items;
    for (auto& m : other.matchers) matchers.push_back(std::move(m));
    for (auto& s : other.strings) strings.push_back(std::move(s));
    may_contain_empty = may_contain_empty || other.may_contain_empty;
  }
};

// One instance translates one pattern: run() moves pos_ and fills the group lists, and nothing
// resets them. The parsing methods share pos_, out_ and groups_, and the first failure is passed
// straight up, so partly written output is dropped.
class Translator {
 public:
  explicit Translator(std::string_view source) : src_(decode_utf8_lossy(source)) {}

  Result<TranslatedRegex> run() {
    if (auto r = disjunction(0); !r) return fail(r.error());
    // disjunction() stops at the end or at a ')' that no group opened, so leftover input means the
    // pattern is malformed.
    if (pos_ < src_.size()) {
      return fail(src_[pos_] == ')' ? "unmatched ')'" : "unexpected character");
    }
    size_t es_groups = 0;
    for (const Group& g : groups_) es_groups += g.kind != Group::Marker;
    // Checked after parsing because a backreference may come before its group, as in \1(a). It
    // also keeps the pcre_by_es lookups below in range.
    if (max_backref_ > es_groups) return fail("invalid backreference");
    // PCRE2 numbers groups by position; markers shift the numbers, so the
    // references were written as placeholders ('\x01', a kind letter, an
    // index, '\x02') and are resolved now that every group is known.
    std::map<std::string, size_t> es_by_name;  // name -> ES ordinal
    std::vector<size_t> pcre_by_es(es_groups), pcre_by_marker(marker_count_);
    for (size_t i = 0; i < groups_.size(); ++i) {
      const Group& g = groups_[i];
      if (g.kind == Group::Marker) {
        pcre_by_marker[g.id] = i + 1;
        continue;
      }
      pcre_by_es[g.id] = i + 1;
      if (g.kind == Group::Named && !es_by_name.emplace(g.name, g.id).second)
        return fail("duplicate group name");
    }
    TranslatedRegex result;
    result.pcre2.reserve(out_.size());
    // Copies the text and swaps each placeholder for its final number. Setting i to the closing
    // mark lets the loop's increment step past it.
    for (size_t i = 0; i < out_.size(); ++i) {
      if (out_[i] != '\x01') {
        result.pcre2.push_back(out_[i]);
        continue;
      }
      const char kind = out_[i + 1];
      const size_t end = out_.find('\x02', i);
      const size_t index = std::stoul(out_.substr(i + 2, end - i - 2));
      i = end;
      if (kind == 'm') {
        result.pcre2 += std::to_string(pcre_by_marker[index]);
        continue;
      }
      size_t es = index;  // 'e': ES ordinal, 1-based
      if (kind == 'n') {
        auto found = es_by_name.find(named_refs_[index]);
        if (found == es_by_name.end()) return fail("invalid named reference");
        // es_by_name holds 0-based ordinals while a numeric reference is 1-based, so the name is
        // moved to the 1-based form that both share below.
        es = found->second + 1;
      }
      result.pcre2 += "\\g{" + std::to_string(pcre_by_es[es - 1]) + "}";
    }
    // Entry i describes PCRE2 group i + 1. Named groups and markers are false, which keeps them
    // out of the captures that exec() returns.
    for (const Group& g : groups_) result.pattern_group.push_back(g.kind == Group::Unnamed);
    return result;
  }

 private:
  bool at_end() const { return pos_ >= src_.size(); }
  // Past the end it returns 0xFFFFFFFF, which is no code point, so comparisons with real
  // characters fail and lookahead needs no separate length test.
  char32_t peek(size_t ahead = 0) const {
    return pos_ + ahead < src_.size() ? src_[pos_ + ahead] : char32_t(-1);
  }
  bool eat(char32_t c) {
    if (peek() == c) {
      ++pos_;
      return true;
    }
    return false;
  }

  Result<void> disjunction(int depth) {
    if (depth > kMaxNesting) return fail("regular expression nested too deeply");
    while (true) {
      if (auto r = alternative(depth); !r) return r;
      if (!eat('|')) return {};
      out_ += "|";
    }
  }

  Result<void> alternative(int depth) {
    while (!at_end() && peek() != '|' && peek() != ')') {
      if (auto r = term(depth); !r) return r;
    }
    return {};
  }

  // Assertions return before quantifier() is reached. In "^*" the '*' therefore starts a new term
  // and atom() reports that there is nothing to repeat.
  Result<void> term(int depth) {
    const char32_t c = peek();
    if (c == '^') {
      ++pos_;
      out_ += "^";
      return {};
    }
    if (c == '$') {
      ++pos_;
      out_ += "$";
      return {};
    }
    // Has to come before atom(), whose escape parser knows 'b' only as a backspace inside a class
    // and would reject it here.
    if (c == '\\' && (peek(1) == 'b' || peek(1) == 'B')) {
      out_ += peek(1) == 'b' ? "\\b" : "\\B";
      pos_ += 2;
      return {};
    }
    if (c == '(' && peek(1) == '?') {
      const char32_t k = peek(2);
      std::string open;
      if (k == '=' || k == '!') {
        open = k == '=' ? "(?=" : "(?!";
        pos_ += 3;
      } else if (k == '<' && (peek(3) == '=' || peek(3) == '!')) {
        open = peek(3) == '=' ? "(?<=" : "(?<!";
        pos_ += 4;
      }
      if (!open.empty()) {
        out_ += open;
        if (auto r = disjunction(depth + 1); !r) return r;
        if (!eat(')')) return fail("unterminated group");
        out_ += ")";
        return {};  // lookarounds take no quantifier in Unicode mode
      }
    }
    // Both positions are taken before the atom is written, because quantifier() may have to insert
    // text and a marker group in front of it.
    const size_t atom_start = out_.size();
    const size_t groups_before = groups_.size();
    const bool is_group = c == '(';
    if (auto r = atom(depth); !r) return r;
    return quantifier(is_group, atom_start, groups_before);
  }

  Result<void> quantifier(bool is_group, size_t atom_start, size_t groups_before) {
    const char32_t c = peek();
    std::string q;
    bool min_zero = false;
    if (c == '*' || c == '+' || c == '?') {
      q.push_back(static_cast<char>(c));
      min_zero = c != '+';
      ++pos_;
    } else if (c == '{') {
      ++pos_;
      auto number = [&](uint64_t& v) {
        size_t start = pos_;
        v = 0;
        while (!at_end() && peek() >= '0' && peek() <= '9') {
          // The cap keeps a long digit run from overflowing and is still far above 65535, PCRE2's
          // largest repeat count, so such a number is refused below.
          v = std::min<uint64_t>(v * 10 + (peek() - '0'), uint64_t(1) << 40);
          ++pos_;
        }
        return pos_ > start;
      };
      uint64_t lo = 0, hi = 0;
      bool has_hi = false, comma = false;
      if (!number(lo)) return fail("invalid quantifier");
      if (eat(',')) {
        comma = true;
        has_hi = number(hi);
      }
      if (!eat('}')) return fail("invalid quantifier");
      if (has_hi && hi < lo) return fail("numbers out of order in quantifier");
      if (lo > 65535 || (has_hi && hi > 65535)) return fail("quantifier too large");
      // Plain {0} runs no iteration and needs no marker, while {0,} and {0,3} may run optional
      // ones.
      min_zero = lo == 0 && (comma || hi > 0);
      q = "{" + std::to_string(lo);
      if (comma) q += ",";
      if (has_hi) q += std::to_string(hi);
      q += "}";
    } else {
      return {};
    }
    if (eat('?')) q += "?";
    // Every atom is emitted as a single PCRE2 item, so the quantifier can
    // follow it directly. ECMAScript rejects an optional iteration that
    // consumes nothing (its captures stay undefined) where PCRE2 accepts it;
    // for groups with a zero minimum an empty marker group records where
    // each iteration starts and a callout fails the iteration if the
    // position has not moved.
    if (is_group && min_zero) {
      // The marker opens before the atom's own groups, so it must also come before them in
      // groups_. For (a)* the result is (?:()(\x{61})(?C'1'))*, where the marker is PCRE2 group 1
      // and the source's first group becomes 2. Placeholders already written for inner groups stay
      // valid, since they hold ordinals and not PCRE2 numbers.
      out_.insert(atom_start, "(?:()");
      groups_.insert(groups_.begin() + static_cast<std::ptrdiff_t>(groups_before),
                     Group{Group::Marker, marker_count_, {}});
      out_ +=
          "(?C'\x01"
          "m" +
          std::to_string(marker_count_) + "\x02'))";
      ++marker_count_;
    }
    out_ += q;
    return {};
  }

  Result<void> atom(int depth) {
    const char32_t c = peek();
    switch (c) {
      // Each case emits something that a quantifier can directly follow. Groups are added to
      // groups_ before their body is parsed, because PCRE2 numbers them by opening parenthesis.
      case '.':
        ++pos_;
        out_ += kDot;
        return {};
      case '[': {
        ++pos_;
        auto set = class_contents(depth + 1);
        if (!set) return fail(set.error());
        out_ += *set;
        return {};
      }
      case '\\':
        ++pos_;
        return atom_escape();
      case '(': {
        ++pos_;
        if (eat('?')) {
          if (eat(':')) {
            out_ += "(?:";
          } else if (eat('<')) {
            auto name = group_name();
            if (!name) return fail(name.error());
            groups_.push_back({Group::Named, es_count_++, *name});
            // The name stays in groups_ and the group is emitted unnamed. References to it are
            // turned into numbers in run().
            out_ += "(";
          } else {
            return fail("invalid group");
          }
        } else {
          groups_.push_back({Group::Unnamed, es_count_++, {}});
          out_ += "(";
        }
        if (auto r = disjunction(depth + 1); !r) return r;
        if (!eat(')')) return fail("unterminated group");
        out_ += ")";
        return {};
      }
      case '*':
      case '+':
      case '?':
      case '{':
        return fail("nothing to repeat");
      case '}':
      case ']':
        return fail("lone quantifier bracket");
      default:
        ++pos_;
        out_ += hex_escape(c);
        return {};
    }
  }

  // After "(?<" or "\k<": a RegExpIdentifierName and '>'.
  Result<std::string> group_name() {
    std::u32string name;
    while (!at_end() && peek() != '>') {
      const char32_t c = peek();
      if (!is_valid_name_code_point(c, name.empty())) return fail("invalid group name");
      name.push_back(c);
      ++pos_;
    }
    if (name.empty() || !eat('>')) return fail("invalid group name");
    return encode_utf8(name);
  }

  Result<void> atom_escape() {
    if (at_end()) return fail("\\ at end of pattern");
    const char32_t c = peek();
    if (c >= '1' && c <= '9') {
      size_t n = 0;
      while (!at_end() && peek() >= '0' && peek() <= '9') {
        // The cap stops overflow. A reference this large then fails the range check in run()
        // unless the pattern has that many groups.
        n = std::min<size_t>(n * 10 + (peek() - '0'), 1u << 20);
        ++pos_;
      }
      max_backref_ = std::max(max_backref_, n);
      // The literal is split after \x01 because 'e' is a hex digit and would otherwise be read as
      // part of the escape.
      out_ +=
          "\x01"
          "e" +
          std::to_string(n) + "\x02";
      return {};
    }
    if (c == 'k') {
      ++pos_;
      if (!eat('<')) return fail("invalid named reference");
      auto name = group_name();
      if (!name) return fail(name.error());
      // Stores an index into named_refs_ and not the name, so the placeholder stays ASCII and the
      // name may be declared later in the pattern.
      out_ +=
          "\x01"
          "n" +
          std::to_string(named_refs_.size()) + "\x02";
      named_refs_.push_back(*name);
      return {};
    }
    ClassSet set;
    auto is_class = class_escape_set(set);
    if (!is_class) return fail(is_class.error());
    if (*is_class) {
      out_ += set.atom();
      return {};
    }
    auto ch = character_escape(false);
    if (!ch) return fail(ch.error());
    out_ += literal(*ch);
    return {};
  }

  static std::string literal(char32_t c) {
    // Lone surrogates cannot occur in scalar-value input.
    if (c >= 0xD800 && c <= 0xDFFF) return "(?!)";
    return hex_escape(c);
  }

  // \d \D \s \S \w \W \p{..} \P{..} (after the backslash). Returns false,
  // consuming nothing, when the escape is not a class escape.
  Result<bool> class_escape_set(ClassSet& set) {
    const char32_t c = peek();
    switch (c) {
      case 'd':
        set.items += "0-9";
        break;
      case 'D':
        set.items += "\\D";
        break;
      case 'w':
        set.items += "A-Za-z0-9_";
        break;
      case 'W':
        set.items += "\\W";
        break;
      case 's':
        // Spelled out because PCRE2's own \s covers just ASCII spaces unless its Unicode property
        // mode is on, which compile() does not request.
        set.items += kWhiteSpaceItems;
        break;
      case 'S':
        // A negated list cannot sit inside another bracket expression, so \S becomes a separate
        // atom that is tried as an alternative.
        set.matchers.push_back(std::string("[^") + kWhiteSpaceItems + "]");
        break;
      case 'p':
      case 'P': {
        ++pos_;
        auto prop = property(c == 'P');
        if (!prop) return fail(prop.error());
        set.items += *prop;
        // Returns at once because property() has already moved past the closing brace; the shared
        // step below would skip one character too many.
        return true;
      }
      default:
        return false;
    }
    ++pos_;
    return true;
  }

  // After "\p" / "\P": "{Name}" or "{Name=Value}", as PCRE2 text.
  Result<std::string> property(bool negated) {
    if (!eat('{')) return fail("invalid property name");
    std::string name, value;
    bool has_value = false;
    while (!at_end() && peek() != '}') {
      const char32_t c = peek();
      if (c == '=') {
        if (has_value) return fail("invalid property name");
        has_value = true;
      } else if (is_ascii_letter(c) || (c >= '0' && c <= '9') || c == '_') {
        (has_value ? value : name).push_back(static_cast<char>(c));
      } else {
        return fail("invalid property name");
      }
      ++pos_;
    }
    if (!eat('}') || name.empty() || (has_value && value.empty()))
      return fail("invalid property name");
    std::string pcre;
    if (has_value) {
      if (name == "General_Category" || name == "gc")
        pcre = value;
      else if (name == "Script" || name == "sc")
        pcre = "sc:" + value;
      else if (name == "Script_Extensions" || name == "scx")
        pcre = "scx:" + value;
      else
        return fail("invalid property name");
    } else {
      pcre = name;
    }
    return std::string(negated ? "\\P{" : "\\p{") + pcre + "}";
  }

  // CharacterEscape after the backslash; `in_class` admits the escapes
  // that only classes allow.
  Result<char32_t> character_escape(bool in_class) {
    const char32_t c = peek();
    ++pos_;
    switch (c) {
      case 'f':
        return char32_t(0x0C);
      case 'n':
        return char32_t(0x0A);
      case 'r':
        return char32_t(0x0D);
      case 't':
        return char32_t(0x09);
      case 'v':
        return char32_t(0x0B);
      case 'c':
        if (is_ascii_letter(peek())) {
          const char32_t l = peek();
          ++pos_;
          // Upper and lower case give the same control code: 'J' is 74 and 'j' is 106, and both
          // leave 10, a line feed.
          return char32_t(l % 32);
        }
        return fail("invalid escape");
      case '0':
        // \0 followed by a digit would look like an octal escape, which Unicode mode forbids.
        if (peek() >= '0' && peek() <= '9') return fail("invalid decimal escape");
        return char32_t(0);
      case 'x': {
        const int a = hex_value(peek()), b = hex_value(peek(1));
        if (a < 0 || b < 0) return fail("invalid escape");
        pos_ += 2;
        return char32_t(a * 16 + b);
      }
      case 'u':
        return unicode_escape();
      default:
        break;
    }
    if (is_syntax_character(c) || c == '/') return c;
    if (in_class && (c == '-' || is_class_set_reserved_punctuator(c))) return c;
    if (in_class && c == 'b') return char32_t(0x08);
    return fail("invalid escape");
  }

  // After "\u".
  Result<char32_t> unicode_escape() {
    if (eat('{')) {
      char32_t v = 0;
      size_t digits = 0;
      while (!at_end() && hex_value(peek()) >= 0) {
        v = v * 16 + static_cast<char32_t>(hex_value(peek()));
        // Tested after each digit, so v cannot overflow however many digits follow; leading zeros
        // are harmless.
        if (v > 0x10FFFF) return fail("invalid Unicode escape");
        ++digits;
        ++pos_;
      }
      if (digits == 0 || !eat('}')) return fail("invalid Unicode escape");
      return v;
    }
    auto four = [&](size_t at) -> int {
      int v = 0;
      for (size_t i = 0; i < 4; ++i) {
        const int h = hex_value(peek(at + i));
        if (h < 0) return -1;
        v = v * 16 + h;
      }
      return v;
    };
    const int lead = four(0);
    if (lead < 0) return fail("invalid Unicode escape");
    pos_ += 4;
    if (lead >= 0xD800 && lead <= 0xDBFF && peek() == '\\' && peek(1) == 'u') {
      const int trail = four(2);
      if (trail >= 0xDC00 && trail <= 0xDFFF) {
        pos_ += 6;
        return char32_t(0x10000 + ((lead - 0xD800) << 10) + (trail - 0xDC00));
      }
    }
    return char32_t(lead);
  }

  // After '[': a ClassSetExpression and ']', as one PCRE2 atom.
  Result<std::string> class_contents(int depth) {
    auto set = class_set_expression(depth);
    if (!set) return fail(set.error());
    return set->first ? negate(set->second) : set->second.atom();
  }

  static Result<std::string> negate_atom(const ClassSet& set) {
    if (set.has_strings()) return fail("negated class may contain strings");
    // A plain set can be negated inside its brackets. Any other set is tested by a negative
    // lookahead and then one character is consumed, because the lookahead alone would match
    // without advancing.
    if (set.simple()) return set.items.empty() ? std::string(kAnyChar) : "[^" + set.items + "]";
    return "(?:(?!" + set.atom() + ")" + kAnyChar + ")";
  }
  static Result<std::string> negate(const ClassSet& set) { return negate_atom(set); }

  // Parses up to and including ']'. Returns (negated, set).
  Result<std::pair<bool, ClassSet>> class_set_expression(int depth) {
    if (depth > kMaxNesting) return fail("regular expression nested too deeply");
    const bool negated = eat('^');
    ClassSet result;
    // Accepts [] and [^] straight away: the first becomes an atom that cannot match, the second
    // one that takes any character.
    if (eat(']')) return std::pair{negated, std::move(result)};

    auto first = class_set_operand_or_range(depth, /*allow_range=*/true);
    if (!first) return fail(first.error());
    const bool first_is_range = first->second;
    result = std::move(first->first);

    // What follows the first operand fixes the kind of the whole class: intersection, subtraction
    // or union. Kinds cannot be mixed at one level, so [ab&&c] is an error, and a range needs its
    // own brackets, as in [[a-z]&&[^x]].
    if (peek() == '&' && peek(1) == '&') {
      if (first_is_range) return fail("invalid set operation");
      while (peek() == '&' && peek(1) == '&') {
        pos_ += 2;
        if (peek() == '&') return fail("invalid set operation");
        auto rhs = class_set_operand_or_range(depth, false);
        if (!rhs) return fail(rhs.error());
        result = intersect(result, rhs->first);
      }
    } else if (peek() == '-' && peek(1) == '-') {
      if (first_is_range) return fail("invalid set operation");
      while (peek() == '-' && peek(1) == '-') {
        pos_ += 2;
        auto rhs = class_set_operand_or_range(depth, false);
        if (!rhs) return fail(rhs.error());
        result = subtract(result, rhs->first);
      }
    } else {
      while (!at_end() && peek() != ']') {
        if ((peek() == '&' && peek(1) == '&') || (peek() == '-' && peek(1) == '-'))
          return fail("invalid set operation");
        auto next = class_set_operand_or_range(depth, true);
        if (!next) return fail(next.error());
        result.add_union(std::move(next->first));
      }
    }
    if (!eat(']')) return fail("unterminated character class");
    if (negated && result.has_strings()) return fail("negated class may contain strings");
    return std::pair{negated, std::move(result)};
  }

  // For sets of single characters, the lookahead tests the same character that the second atom
  // then consumes.
  static ClassSet intersect(const ClassSet& a, const ClassSet& b) {
    ClassSet out;
    out.matchers.push_back("(?:(?=" + a.atom() + ")" + b.atom() + ")");
    return out;
  }
  // [[a-z]--b] becomes (?:(?![\x{62}])[\x{61}-\x{7a}]): the excluded set is tested first, then a
  // character of the left set is taken.
  static ClassSet subtract(const ClassSet& a, const ClassSet& b) {
    ClassSet out;
    out.matchers.push_back("(?:(?!" + b.atom() + ")" + a.atom() + ")");
    return out;
  }

  // One ClassSetOperand or (when allowed) ClassSetRange; the bool is true
  // for a range.
  Result<std::pair<ClassSet, bool>> class_set_operand_or_range(int depth, bool allow_range) {
    if (at_end()) return fail("unterminated character class");
    ClassSet set;
    const char32_t c = peek();
    if (c == '[') {
      ++pos_;
      auto nested = class_set_expression(depth + 1);
      if (!nested) return fail(nested.error());
      // A negated inner class has to stay a separate atom, while a plain one is merged, so
      // [a[b-c]] ends up as a single bracket expression.
      if (nested->first) {
        auto atom = negate(nested->second);
        if (!atom) return fail(atom.error());
        set.matchers.push_back(*atom);
      } else {
        set = std::move(nested->second);
      }
      return std::pair{std::move(set), false};
    }
    if (c == '\\') {
      ++pos_;
      if (peek() == 'q' && peek(1) == '{') {
        pos_ += 2;
        if (auto r = class_string_disjunction(set); !r) return fail(r.error());
        return std::pair{std::move(set), false};
      }
      auto is_class = class_escape_set(set);
      if (!is_class) return fail(is_class.error());
      if (*is_class) return std::pair{std::move(set), false};
      // Steps back onto the backslash, because class_set_character() expects to read the whole
      // escape itself.
      --pos_;
    }
    auto lo = class_set_character();
    if (!lo) return fail(lo.error());
    // The second test leaves "--" for the subtraction operator, so [a--b] is not read as a range
    // that ends in '-'.
    if (allow_range && peek() == '-' && peek(1) != '-') {
      ++pos_;
      auto hi = class_set_character();
      if (!hi) return fail(hi.error());
      if (*hi < *lo) return fail("range out of order in character class");
      set.items += range_items(*lo, *hi);
      return std::pair{std::move(set), true};
    }
    set.items += single_item(*lo);
    return std::pair{std::move(set), false};
  }

  static std::string single_item(char32_t c) {
    // An empty item adds nothing to the set; a class with just a surrogate therefore ends up as
    // one that cannot match. PCRE2 in UTF mode would reject the escape.
    if (c >= 0xD800 && c <= 0xDFFF) return "";
    return hex_escape(c);
  }
  static std::string range_items(char32_t lo, char32_t hi) {
    // Surrogates cannot be written in a UTF-8 pattern; they never match.
    std::string out;
    auto add = [&](char32_t a, char32_t b) {
      if (a > b) return;
      out += hex_escape(a);
      if (b != a) out += "-" + hex_escape(b);
    };
    // A range that crosses the surrogates is cut in two: D000 to F000 becomes D000-D7FF and
    // E000-F000. One that lies wholly inside them yields no items.
    if (hi < 0xD800 || lo > 0xDFFF) {
      add(lo, hi);
    } else {
      if (lo < 0xD800) add(lo, 0xD7FF);
      if (hi > 0xDFFF) add(0xE000, hi);
    }
    return out;
  }

  Result<char32_t> class_set_character() {
    if (at_end()) return fail("unterminated character class");
    const char32_t c = peek();
    if (c == '\\') {
      ++pos_;
      if (at_end()) return fail("\\ at end of pattern");
      return character_escape(true);
    }
    if (is_class_set_syntax_character(c)) return fail("invalid character in character class");
    if (is_class_set_reserved_double_punctuator_char(c) && peek(1) == c)
      return fail("invalid set operation in character class");
    ++pos_;
    return c;
  }

  // After "\q{": ClassString ('|' ClassString)* '}'.
  Result<void> class_string_disjunction(ClassSet& set) {
    std::vector<std::u32string> strings;
    std::u32string current;
    while (true) {
      if (at_end()) return fail("unterminated class string disjunction");
      const char32_t c = peek();
      if (c == '}' || c == '|') {
        ++pos_;
        strings.push_back(std::move(current));
        // A moved-from string has no specified content, so it is cleared before the next
        // alternative is collected.
        current.clear();
        if (c == '}') break;
        continue;
      }
      auto ch = class_set_character();
      if (!ch) return fail(ch.error());
      current.push_back(*ch);
    }
    // Longest strings first, as the standard orders them.
    std::stable_sort(strings.begin(), strings.end(),
                     [](const auto& a, const auto& b) { return a.size() > b.size(); });
    // \q{abc|d|} adds "abc" to strings and 'd' to items, and sets may_contain_empty. Since single
    // characters count as ordinary members, [^\q{d}] is still allowed.
    for (const auto& s : strings) {
      if (s.empty()) {
        set.may_contain_empty = true;
      } else if (s.size() == 1) {
        set.items += single_item(s[0]);
      } else {
        std::string text;
        for (char32_t ch : s) text += literal(ch);
        set.strings.push_back(std::move(text));
      }
    }
    return {};
  }

  std::u32string src_;
  size_t pos_ = 0;
  // ASCII PCRE2 text, with placeholders in it until run() resolves them.
  std::string out_;
  struct Group {
    // Unnamed and Named are the expression's own groups (id: ES ordinal);
    // a Marker (id: marker ordinal) records where a loop iteration began.
    enum Kind { Unnamed, Named, Marker } kind;
    size_t id;
    std::string name;
  };
  std::vector<Group> groups_;  // in PCRE2 numbering order
  // Next 0-based ordinal for a group of the source pattern. Markers have a count of their own, so
  // adding one does not renumber the source's groups.
  size_t es_count_ = 0;
  size_t marker_count_ = 0;
  std::vector<std::string> named_refs_;
  size_t max_backref_ = 0;
};

}  // namespace

Result<TranslatedRegex> translate_ecmascript_regex(std::string_view source, bool ignore_case) {
  (void)ignore_case;  // case folding is a compile option, not a syntax change
  return Translator(source).run();
}

// Owns both PCRE2 objects. The free functions accept null, so a holder whose match context could
// not be created still releases its code.
struct EcmaRegex::Code {
  pcre2_code* code = nullptr;
  pcre2_match_context* match_context = nullptr;
  ~Code() {
    pcre2_match_context_free(match_context);
    pcre2_code_free(code);
  }
};

namespace {
// Generous for URL-sized inputs, small enough that a pathological pattern
// gives up quickly instead of hanging.
constexpr uint32_t kMatchLimit = 1000000;
// These limits surface as negative match results, so an input that hits one is reported as no
// match. The heap limit is in KiB, which makes it 8 MiB.
constexpr uint32_t kDepthLimit = 5000;
constexpr uint32_t kHeapLimitKiB = 8192;

// The translation's callouts name the marker group that holds where the
// current loop iteration started; a non-zero return fails the iteration.
int empty_iteration_callout(pcre2_callout_block* block, void*) {
  if (!block->callout_string) return 0;
  size_t n = 0;
  for (PCRE2_SIZE i = 0; i < block->callout_string_length; ++i) {
    // The callout string is the decimal group number written by the translation. Any other text is
    // ignored by returning 0, which lets matching go on.
    const PCRE2_UCHAR c = block->callout_string[i];
    if (c < '0' || c > '9') return 0;
    n = n * 10 + (c - '0');
  }
  // capture_top is one above the highest group captured so far, so a larger number has no start
  // offset to compare yet.
  if (n == 0 || n >= block->capture_top) return 0;
  return block->offset_vector[2 * n] == block->current_position ? 1 : 0;
}
}  // namespace

Result<EcmaRegex> EcmaRegex::compile(std::string_view source, bool ignore_case) {
  auto translated = translate_ecmascript_regex(source, ignore_case);
  if (!translated) return fail("invalid regular expression: " + translated.error());
  // The UTF check can be skipped because the translation is pure ASCII. DOLLAR_ENDONLY stops '$'
  // from matching before a final newline, and MATCH_UNSET_BACKREF lets a reference to an unset
  // group match the empty string; both follow ECMAScript.
  uint32_t options = PCRE2_UTF | PCRE2_NO_UTF_CHECK | PCRE2_DOLLAR_ENDONLY |
                     PCRE2_MATCH_UNSET_BACKREF | PCRE2_NEVER_BACKSLASH_C;
  if (ignore_case) options |= PCRE2_CASELESS;
  pcre2_compile_context* cctx = pcre2_compile_context_create(nullptr);
  if (!cctx) return fail("out of memory");
  // A starred source group becomes two nested PCRE2 groups, so 100 levels of them need about 200
  // here, and set operations add more.
  pcre2_set_parens_nest_limit(cctx, 500);
  int error_code = 0;
  PCRE2_SIZE error_offset = 0;
  pcre2_code* code =
      pcre2_compile(reinterpret_cast<PCRE2_SPTR>(translated->pcre2.data()),
                    translated->pcre2.size(), options, &error_code, &error_offset, cctx);
  pcre2_compile_context_free(cctx);
  if (!code) {
    PCRE2_UCHAR buffer[256];
    pcre2_get_error_message(error_code, buffer, sizeof buffer);
    return fail(std::string("invalid regular expression: ") + reinterpret_cast<char*>(buffer));
  }
  // The holder takes over the code before the context is created, so the early return below frees
  // it.
  auto holder = std::make_shared<Code>();
  holder->code = code;
  holder->match_context = pcre2_match_context_create(nullptr);
  if (!holder->match_context) return fail("out of memory");
  pcre2_set_match_limit(holder->match_context, kMatchLimit);
  pcre2_set_depth_limit(holder->match_context, kDepthLimit);
  pcre2_set_heap_limit(holder->match_context, kHeapLimitKiB);
  pcre2_set_callout(holder->match_context, empty_iteration_callout, nullptr);
  EcmaRegex re;
  re.code_ = std::move(holder);
  for (size_t i = 0; i < translated->pattern_group.size(); ++i) {
    if (translated->pattern_group[i]) re.group_numbers_.push_back(i + 1);
  }
  return re;
}

// Returns the unnamed captures in pattern order. An empty optional as the whole result stands for
// no match, but also for a limit reached, ill-formed UTF-8 or failed allocation.
std::optional<std::vector<std::optional<std::string>>> EcmaRegex::exec(
    std::string_view input) const {
  if (!code_) return std::nullopt;
  pcre2_match_data* md = pcre2_match_data_create_from_pattern(code_->code, nullptr);
  if (!md) return std::nullopt;
  // PCRE2 checks the subject's UTF-8 and fails on ill-formed input.
  const int rc = pcre2_match(code_->code, reinterpret_cast<PCRE2_SPTR>(input.data()), input.size(),
                             0, 0, md, code_->match_context);
  if (rc < 0) {
    pcre2_match_data_free(md);
    return std::nullopt;
  }
  const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
  const uint32_t pairs = pcre2_get_ovector_count(md);
  std::vector<std::optional<std::string>> groups;
  groups.reserve(group_numbers_.size());
  for (size_t n : group_numbers_) {
    // rc is one more than the highest group that was set, so groups from rc on took no part. They
    // yield nullopt, whereas a group that matched nothing yields an empty string.
    if (n < pairs && ov[2 * n] != PCRE2_UNSET && static_cast<int>(n) < rc) {
      groups.emplace_back(std::string(input.substr(ov[2 * n], ov[2 * n + 1] - ov[2 * n])));
    } else {
      groups.emplace_back(std::nullopt);
    }
  }
  pcre2_match_data_free(md);
  return groups;
}

bool EcmaRegex::test(std::string_view input) const {
  if (!code_) return false;
  // One offset pair is enough because captures are not read. PCRE2 then returns 0 when a match has
  // more groups than fit, which is why 0 counts as success below.
  pcre2_match_data* md = pcre2_match_data_create(1, nullptr);
  if (!md) return false;
  const int rc = pcre2_match(code_->code, reinterpret_cast<PCRE2_SPTR>(input.data()), input.size(),
                             0, 0, md, code_->match_context);
  pcre2_match_data_free(md);
  return rc >= 0;
}

}  // namespace tavorin::url_pattern
