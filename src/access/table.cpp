/*
 * Decides which access rules apply to a command call and converts the scope values granted with
 * them. build_table compiles the textual rules and hands the finished maps to AccessTable, whose
 * constructor derives local_ from them. From then on matched_rules answers local origins from
 * local_ and sends remote ones through match_rules, which tests rule contexts against the origin.
 * The two scope conversions share mutex_ and remember successful results per scope and type.
 */
#include "access/table.h"

#include <algorithm>
#include <iterator>
#include <tuple>

namespace tavorin::access {

AccessTable::AccessTable(Contents contents) : c_(std::move(contents)) {
  for (const auto& [key, rules] : c_.deny) {
    // Indexing creates the entry even when no deny rule is local, so a key can be present with
    // denied false and a null allowed list; matched_rules has to test both.
    local_[key].denied = std::any_of(rules.begin(), rules.end(),
                                     [](const CommandRule& r) { return r.context.is_local(); });
  }
  for (const auto& [key, rules] : c_.allow) {
    RuleList local;
    for (const CommandRule& rule : rules)
      if (rule.context.is_local()) local.push_back(rule);
    // A key whose allow rules are all remote stores nothing here. A non-null allowed list
    // therefore holds at least one rule, which matched_rules relies on.
    if (!local.empty()) local_[key].allowed = std::make_shared<const RuleList>(std::move(local));
  }
}

const ScopeValues* AccessTable::command_scope(uint64_t scope_id) const {
  auto it = c_.command_scopes.find(scope_id);
  return it == c_.command_scopes.end() ? nullptr : &it->second;
}

std::optional<RuleList> AccessTable::match_rules(std::string_view key,
                                                 std::string_view window_label,
                                                 std::string_view webview_label,
                                                 const RequestOrigin& origin) const {
  // Deny first, on the origin alone.
  if (const RuleList* deny = deny_rules(key)) {
    if (std::any_of(deny->begin(), deny->end(),
                    [&](const CommandRule& r) { return r.context.matches(origin); })) {
      return std::nullopt;
    }
  }
  const RuleList* allow = allow_rules(key);
  if (!allow) return std::nullopt;
  RuleList kept;
  for (const CommandRule& rule : *allow) {
    if (rule.context.matches(origin) && rule.matches_labels(window_label, webview_label)) {
      kept.push_back(rule);
    }
  }
  // No surviving rule gives the same answer as a deny, so a caller cannot tell the two apart.
  if (kept.empty()) return std::nullopt;
  return kept;
}

std::shared_ptr<const RuleList> AccessTable::matched_rules(std::string_view key,
                                                           std::string_view window_label,
                                                           std::string_view webview_label,
                                                           const RequestOrigin& origin) const {
  if (origin.is_remote()) {
    auto kept = match_rules(key, window_label, webview_label, origin);
    if (!kept) return nullptr;
    return std::make_shared<const RuleList>(std::move(*kept));
  }
  // A local origin meets the local rules only: a key with neither allow nor
  // deny rules, or with local deny rules, finds none.
  auto it = local_.find(key);
  if (it == local_.end() || it->second.denied || !it->second.allowed) return nullptr;
  const RuleList& allowed = *it->second.allowed;
  const auto passes = [&](const CommandRule& r) {
    return r.matches_labels(window_label, webview_label);
  };
  // allowed is not empty here, so all_of cannot succeed on nothing. If all of three local rules
  // pass, the stored pointer goes out uncopied; if two pass, those two are copied into a new list.
  if (std::all_of(allowed.begin(), allowed.end(), passes)) return it->second.allowed;
  RuleList kept;
  std::copy_if(allowed.begin(), allowed.end(), std::back_inserter(kept), passes);
  if (kept.empty()) return nullptr;
  return std::make_shared<const RuleList>(std::move(kept));
}

Result<AccessTable::Converted> AccessTable::converted_command_scope(
    uint64_t scope_id, std::type_index type, const Converter& convert) const {
  // Held until return, so two threads asking for the same key cannot both convert it. The mutex is
  // not recursive: convert must not call lock() or either conversion of this same table.
  std::lock_guard guard(mutex_);
  auto key = std::make_pair(scope_id, type);
  if (auto it = command_cache_.find(key); it != command_cache_.end()) return it->second;
  // A rule's scope id always names a command scope; were one missing, its
  // lists would simply be empty.
  static const ScopeValues kNone;
  const ScopeValues* values = command_scope(scope_id);
  auto converted = convert(values ? *values : kNone);
  // Leaving before the emplace keeps a failure out of the cache, so the next call converts again.
  if (!converted) return converted;
  command_cache_.emplace(key, *converted);
  return converted;
}

Result<AccessTable::Converted> AccessTable::converted_family_scope(std::string_view family,
                                                                   std::type_index type,
                                                                   const Converter& convert) const {
  std::lock_guard guard(mutex_);
  // The cache key must own its text, since the entry outlives the caller's view.
  auto key = std::make_pair(std::string(family), type);
  if (auto it = family_cache_.find(key); it != family_cache_.end()) return it->second;
  static const ScopeValues kNone;
  const ScopeValues* values = family_scopes(family);
  // A family without scope values is converted from empty lists, and that result is cached like
  // any other.
  auto converted = convert(values ? *values : kNone);
  if (!converted) return converted;
  family_cache_.emplace(std::move(key), *converted);
  return converted;
}

namespace {

// Each distinct pattern text is compiled once and shared by every rule.
class PatternCache {
 public:
  Result<Glob> label(const std::string& text) {
    if (auto it = globs_.find(text); it != globs_.end()) return it->second;
    auto glob = compile_label_pattern(text);
    if (glob) globs_.emplace(text, *glob);
    return glob;
  }
  Result<RuleContext> remote(const std::string& text) {
    // Kept apart from globs_ because the same text compiles to one thing as a label and another as
    // a URL pattern.
    if (auto it = remotes_.find(text); it != remotes_.end()) return it->second;
    auto context = RuleContext::remote(text);
    if (context) remotes_.emplace(text, *context);
    return context;
  }

 private:
  std::map<std::string, Glob> globs_;
  std::map<std::string, RuleContext> remotes_;
};

Result<CommandRule> compile_rule(const RuleSource& source, const std::string& key,
                                 PatternCache& cache) {
  CommandRule rule;
  rule.scope_id = source.scope_id;
  for (const auto& [texts, out, what] :
       {std::tuple{&source.windows, &rule.windows, "window"},
        std::tuple{&source.webviews, &rule.webviews, "web view"}}) {
    for (const std::string& text : *texts) {
      auto glob = cache.label(text);
      if (!glob) {
        return fail(std::string(what) + " label pattern `" + text + "` of `" + key +
                    "` does not compile: " + glob.error());
      }
      // label() returns by value, so this move empties a local copy and not the cached Glob.
      out->push_back(std::move(*glob));
    }
  }
  if (source.remote) {
    auto context = cache.remote(*source.remote);
    if (!context) {
      return fail("URL pattern `" + *source.remote + "` of `" + key +
                  "` does not compile: " + context.error());
    }
    rule.context = std::move(*context);
  }
  return rule;
}

Result<RuleMap> compile_rules(
    const std::vector<std::pair<std::string, std::vector<RuleSource>>>& in, PatternCache& cache) {
  RuleMap out;
  for (const auto& [key, sources] : in) {
    // Indexing before the inner loop gives a key without sources an empty list instead of no
    // entry. A key listed twice in the input adds to the same list, in input order.
    RuleList& list = out[key];
    for (const RuleSource& source : sources) {
      auto rule = compile_rule(source, key, cache);
      if (!rule) return fail(std::move(rule.error()));
      list.push_back(std::move(*rule));
    }
  }
  return out;
}

}  // namespace

Result<std::shared_ptr<AccessTable>> build_table(TableSource source) {
  PatternCache cache;
  // One cache serves both calls, so a pattern used by an allow and a deny rule is compiled once.
  auto allow = compile_rules(source.allow, cache);
  if (!allow) return fail(std::move(allow.error()));
  auto deny = compile_rules(source.deny, cache);
  if (!deny) return fail(std::move(deny.error()));
  AccessTable::Contents contents;
  contents.catalogue = std::move(source.catalogue);
  contents.allow = std::move(*allow);
  contents.deny = std::move(*deny);
  contents.command_scopes = std::move(source.command_scopes);
  contents.family_scopes = std::move(source.family_scopes);
  contents.application_permissions = source.application_permissions;
  return std::make_shared<AccessTable>(std::move(contents));
}

}  // namespace tavorin::access
