// The generator's output for a permission set whose grants reach scopes,
// compiled and run: the built-in set reaches none, so only this shows that
// scoped grants build and land where the family and the command look.

#include <gtest/gtest.h>

#include <string>

#include "access/scope.h"
#include "access/scope_types.h"
#include "access/table.h"

namespace tavorin::access {

// tests/fixtures/permissions-scoped, generated under these names.
Result<std::shared_ptr<AccessTable>> build_scoped_fixture_table(std::string_view base_url);

namespace {

using testing::PathScope;
using testing::UrlScope;

TEST(GeneratedScopes, AFamilysScopeAndACommandsScopeReachTheirRequests) {
  auto table = build_scoped_fixture_table("https://example.test/");
  ASSERT_TRUE(table) << table.error();

  auto opener = family_scope<UrlScope>(**table, "opener");
  ASSERT_TRUE(opener) << opener.error();
  ASSERT_EQ(opener->allow.size(), 2u);
  EXPECT_EQ(opener->allow[0]->url, "mailto:*");
  EXPECT_EQ(opener->allow[1]->url, "https://*");
  ASSERT_EQ(opener->deny.size(), 1u);
  EXPECT_EQ(opener->deny[0]->url, "https://bad.test/*");

  auto lock = (*table)->lock();
  auto rules =
      (*table)->match_rules("plugin:opener|open_path", "main", "main", RequestOrigin::local());
  lock.unlock();
  ASSERT_TRUE(rules);
  AuthorisedRequest request;
  request.rules = std::make_shared<const RuleList>(*rules);
  auto scope = request_scope<PathScope>(**table, request);
  ASSERT_TRUE(scope) << scope.error();
  ASSERT_EQ(scope->allow.size(), 1u);
  EXPECT_EQ(scope->allow[0]->path, "$HOME/Documents/**");
  EXPECT_TRUE(scope->deny.empty());
}

}  // namespace
}  // namespace tavorin::access
