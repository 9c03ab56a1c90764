#pragma once
// One resolved rule under a command key: where a call may come from (origin,
// window and web view labels) and which command scope it carries.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "access/origin.h"
#include "support/glob.h"
#include "support/result.h"
#include "support/url_pattern.h"

namespace tavorin::access {

class RuleContext {
 public:
  static RuleContext local() { return RuleContext(); }
  // `pattern_text` is a URL Pattern constructor string; see
  // compile_remote_pattern for the components it is completed with.
  static Result<RuleContext> remote(std::string_view pattern_text);

  bool is_local() const { return !remote_; }
  bool is_remote() const { return remote_.has_value(); }
  // The pattern as written; empty for a local context.
  const std::string& pattern_text() const { return text_; }
  const UrlPattern* pattern() const { return remote_ ? &*remote_ : nullptr; }

  // Local matches local; remote matches a remote origin whose page URL the
  // pattern accepts.
  bool matches(const RequestOrigin& origin) const;

 private:
  RuleContext() = default;
  std::string text_;
  std::optional<UrlPattern> remote_;
};

struct CommandRule {
  std::optional<uint64_t> scope_id;
  std::vector<Glob> windows;   // window label patterns
  std::vector<Glob> webviews;  // web view label patterns
  RuleContext context = RuleContext::local();

  // Some web view pattern matches the web view label, or some window
  // pattern matches the window label.
  bool matches_labels(std::string_view window_label, std::string_view webview_label) const;
};

// Completes a remote pattern before it is compiled: a missing or empty
// search or hash, and a missing, empty or "/" pathname, become "*", so that
// "https://example.com/" stands for every page of that origin. Matching stays
// case-sensitive.
Result<UrlPattern> compile_remote_pattern(std::string_view pattern_text);

// Label patterns: `*` crosses `/`, case-sensitive, whole label.
Result<Glob> compile_label_pattern(std::string_view pattern);

}  // namespace tavorin::access
