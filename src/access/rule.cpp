/*
 * Compiles the URL and label patterns of access rules and tests calls against them. Bad pattern
 * text fails while a rule is being built; the later tests only answer yes or no, origin and labels
 * separately.
 */
#include "access/rule.h"

#include <algorithm>

namespace tavorin::access {

namespace {
bool missing_or_empty(const std::optional<std::string>& component) {
  return !component || component->empty();
}
}  // namespace

Result<UrlPattern> compile_remote_pattern(std::string_view pattern_text) {
  auto init = url_pattern::parse_constructor_string(pattern_text);
  if (!init) return fail(std::move(init.error()));
  if (missing_or_empty(init->search)) init->search = "*";
  if (missing_or_empty(init->hash)) init->hash = "*";
  if (missing_or_empty(init->pathname) || *init->pathname == "/") init->pathname = "*";
  return UrlPattern::create(*init, UrlPatternOptions{.ignore_case = false});
}

Result<Glob> compile_label_pattern(std::string_view pattern) {
  return Glob::compile(pattern, GlobOptions::labels());
}

Result<RuleContext> RuleContext::remote(std::string_view pattern_text) {
  auto pattern = compile_remote_pattern(pattern_text);
  if (!pattern) return fail(std::move(pattern.error()));
  RuleContext context;
  context.text_ = std::string(pattern_text);
  context.remote_.emplace(std::move(*pattern));
  return context;
}

bool RuleContext::matches(const RequestOrigin& origin) const {
  if (!remote_) return origin.is_local();
  // Null for a local origin, so a remote rule never matches local content, even if its pattern
  // would fit the URL.
  const url::Url* page = origin.url();
  // The whole page URL as an input with no base; a test that cannot run
  // (an input the pattern cannot take apart) is no match.
  return page && remote_->test(*page);
}

bool CommandRule::matches_labels(std::string_view window_label,
                                 std::string_view webview_label) const {
  // An empty list matches nothing: with both lists empty the rule fails for every label.
  const auto hit = [](const std::vector<Glob>& patterns, std::string_view label) {
    return std::any_of(patterns.begin(), patterns.end(),
                       [label](const Glob& g) { return g.matches(label); });
  };
  return hit(webviews, webview_label) || hit(windows, window_label);
}

}  // namespace tavorin::access
