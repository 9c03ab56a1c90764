// Scope supply: the scope values granted with a request's rules or to its
// family, converted into a family's entry type once and then shared.

#include <gtest/gtest.h>

#include <string>

#include "access/generated_table.h"
#include "access/scope.h"
#include "access/scope_types.h"

namespace tavorin::access {
namespace {

using testing::PathScope;
using testing::UrlScope;

// Builds one scope entry in the shape that UrlScope's from_json reads, an object whose "url" key
// holds a string.
ScopeValue url_value(const char* u) { return ScopeValue{{"url", u}}; }

// A fresh table for each test, so no conversion cached by one test can reach another. Ids 1 and 2
// and the two families hold well-formed entries; a test that adds an id or family here must keep
// "nobody" and kAppScopeKey absent, since other tests expect empty lists for them.
std::shared_ptr<AccessTable> scoped_table() {
  TableSource source;
  source.command_scopes[1] = ScopeValues{{url_value("https://a/*"), url_value("https://b/*")},
                                         {url_value("https://a/secret")}};
  source.command_scopes[2] = ScopeValues{{url_value("https://c/*")}, {}};
  // A number where UrlScope wants a string: the table still builds, and the mismatch appears only
  // when request_scope converts id 3.
  source.command_scopes[3] = ScopeValues{{ScopeValue{{"url", 42}}}, {}};
  source.family_scopes["opener"] = ScopeValues{{url_value("mailto:*")}, {url_value("tel:*")}};
  source.family_scopes["files"] = ScopeValues{{ScopeValue{{"path", "/tmp/*"}}}, {}};
  auto table = build_table(std::move(source));
  EXPECT_TRUE(table) << table.error();
  return table ? *table : nullptr;
}

// Makes one rule per element, in the given order and with repeats kept, without going through
// match_rules. A nullopt element gives a rule that carries no scope.
AuthorisedRequest with_rules(std::vector<std::optional<uint64_t>> scope_ids) {
  AuthorisedRequest request;
  auto rules = std::make_shared<RuleList>();
  for (auto id : scope_ids) {
    CommandRule rule;
    rule.scope_id = id;
    rules->push_back(rule);
  }
  request.rules = std::move(rules);
  return request;
}

// Copies the texts out so that lists can be compared by value; the tests compare the pointers
// themselves when they check sharing.
std::vector<std::string> urls(const std::vector<std::shared_ptr<const UrlScope>>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e->url);
  return out;
}

TEST(RequestScope, GathersTheScopesOfTheRulesInOrderWithDuplicates) {
  auto table = scoped_table();
  // Id 2 gives c, the unscoped rule nothing, id 1 gives a and b, and the second 2 gives c again,
  // so allow has four entries with id 2 at indexes 0 and 3. Only id 1 has a deny entry.
  auto scope = request_scope<UrlScope>(*table, with_rules({2, std::nullopt, 1, 2}));
  ASSERT_TRUE(scope) << scope.error();
  EXPECT_EQ(urls(scope->allow),
            (std::vector<std::string>{"https://c/*", "https://a/*", "https://b/*", "https://c/*"}));
  EXPECT_EQ(urls(scope->deny), (std::vector<std::string>{"https://a/secret"}));
  // One conversion a scope id: the two lists share the entries of id 2.
  EXPECT_EQ(scope->allow[0], scope->allow[3]);
}

TEST(RequestScope, EntriesAreConvertedOnceAndSharedBetweenRequests) {
  auto table = scoped_table();
  auto first = request_scope<UrlScope>(*table, with_rules({1}));
  auto second = request_scope<UrlScope>(*table, with_rules({1}));
  ASSERT_TRUE(first && second);
  ASSERT_EQ(first->allow.size(), 2u);
  // Comparing shared_ptr compares addresses, so two separate conversions with equal text would
  // fail here.
  EXPECT_EQ(first->allow[0], second->allow[0]);
  EXPECT_EQ(first->deny[0], second->deny[0]);
}

TEST(RequestScope, NoRuleListOrNoScopeIdGivesEmptyLists) {
  auto table = scoped_table();
  // This request has no rule list at all, while the one below has two rules without a scope id;
  // both must succeed with empty lists, not fail.
  AuthorisedRequest bare;
  auto none = request_scope<UrlScope>(*table, bare);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->allow.empty() && none->deny.empty());
  auto unscoped = request_scope<UrlScope>(*table, with_rules({std::nullopt, std::nullopt}));
  ASSERT_TRUE(unscoped);
  EXPECT_TRUE(unscoped->allow.empty() && unscoped->deny.empty());
}

TEST(RequestScope, ConversionFailureIsTheDeserialisingText) {
  auto table = scoped_table();
  // Id 1 converts, yet the bad entry of id 3 fails the whole call: no partial lists come back.
  auto scope = request_scope<UrlScope>(*table, with_rules({1, 3}));
  ASSERT_FALSE(scope);
  EXPECT_TRUE(scope.error().starts_with("error deserializing scope: ")) << scope.error();
  // This part of the text comes from nlohmann::json, whose get_to throws when a number is read
  // into a std::string.
  EXPECT_NE(scope.error().find("type must be string"), std::string::npos) << scope.error();
  // A failure is not cached as a success: the same answer comes again.
  auto again = request_scope<UrlScope>(*table, with_rules({3}));
  ASSERT_FALSE(again);
  // Equal texts also show that the message does not depend on the other ids in the request.
  EXPECT_EQ(again.error(), scope.error());
}

TEST(FamilyScope, ConvertsTheFamilysValuesOnce) {
  auto table = scoped_table();
  auto first = family_scope<UrlScope>(*table, "opener");
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(urls(first->allow), (std::vector<std::string>{"mailto:*"}));
  EXPECT_EQ(urls(first->deny), (std::vector<std::string>{"tel:*"}));
  auto second = family_scope<UrlScope>(*table, "opener");
  ASSERT_TRUE(second);
  EXPECT_EQ(first->allow[0], second->allow[0]);
}

TEST(FamilyScope, AbsentFamilyGivesEmptyLists) {
  auto table = scoped_table();
  auto scope = family_scope<UrlScope>(*table, kAppScopeKey);
  ASSERT_TRUE(scope);
  EXPECT_TRUE(scope->allow.empty() && scope->deny.empty());
}

// The cache is per family as well as per type: a second family with the same
// entry type gets its own values, not the first family's.
TEST(FamilyScope, CacheKeepsFamiliesApart) {
  auto table = scoped_table();
  // Converts "opener" first, so that a cache keyed by type alone would hand its mailto entry to
  // "nobody" below.
  ASSERT_TRUE(family_scope<UrlScope>(*table, "opener"));
  auto other = family_scope<UrlScope>(*table, "nobody");
  ASSERT_TRUE(other);
  EXPECT_TRUE(other->allow.empty());
  auto files = family_scope<PathScope>(*table, "files");
  ASSERT_TRUE(files) << files.error();
  ASSERT_EQ(files->allow.size(), 1u);
  EXPECT_EQ(files->allow[0]->path, "/tmp/*");
  // "opener" has already converted as UrlScope, but its entries have no "path" key, so reading
  // them as PathScope must fail, not reuse the earlier result.
  auto wrong_type = family_scope<PathScope>(*table, "opener");
  ASSERT_FALSE(wrong_type);
  EXPECT_TRUE(wrong_type.error().starts_with("error deserializing scope: "));
}

TEST(BuiltTableScopes, NobodyIsGrantedAnyScope) {
  auto table = build_access_table();
  ASSERT_TRUE(table) << table.error();
  auto opener = family_scope<UrlScope>(**table, "opener");
  ASSERT_TRUE(opener);
  EXPECT_TRUE(opener->allow.empty() && opener->deny.empty());
  auto lock = (*table)->lock();
  // The lock is held for the match and released before the scope lookup.
  auto rules = (*table)->match_rules("plugin:window|title", "main", "main", RequestOrigin::local());
  lock.unlock();
  // Without a match, the empty lists below would say nothing about the scopes of granted rules.
  ASSERT_TRUE(rules);
  AuthorisedRequest request;
  request.rules = std::make_shared<const RuleList>(*rules);
  auto scope = request_scope<UrlScope>(**table, request);
  ASSERT_TRUE(scope);
  EXPECT_TRUE(scope->allow.empty() && scope->deny.empty());
}

}  // namespace
}  // namespace tavorin::access
