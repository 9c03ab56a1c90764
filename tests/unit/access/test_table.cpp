// The table resolved from permissions/ at build time, and the compilation of
// the patterns that its rules carry.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "access/generated_table.h"
#include "access/rule.h"
#include "access/table.h"

namespace tavorin::access {
namespace {

// Builds for the default base URL. A failed build is recorded and gives null, so each caller
// asserts the pointer before using it.
std::shared_ptr<AccessTable> built_table() {
  auto table = build_access_table();
  EXPECT_TRUE(table) << table.error();
  return table ? *table : nullptr;
}

// The commands that pages of the main window may call, by family.
const std::vector<std::pair<std::string, std::vector<std::string>>> kAllowedCommands = {
    {"app",
     {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "shell_version",
      "supports_multiple_windows", "version"}},
    {"event", {"emit", "emit_to", "listen", "unlisten"}},
    {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
    {"menu",
     {"append",
      "create_default",
      "get",
      "insert",
      "is_checked",
      "is_enabled",
      "items",
      "new",
      "popup",
      "prepend",
      "remove",
      "remove_at",
      "set_accelerator",
      "set_as_app_menu",
      "set_as_help_menu_for_nsapp",
      "set_as_window_menu",
      "set_as_windows_menu_for_nsapp",
      "set_checked",
      "set_enabled",
      "set_icon",
      "set_text",
      "text"}},
    {"path",
     {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
      "resolve_directory"}},
    {"resources", {"close"}},
    {"tray",
     {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
      "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path",
      "set_title", "set_tooltip", "set_visible"}},
    {"webview",
     {"get_all_webviews", "internal_toggle_devtools", "print", "webview_position", "webview_size"}},
    {"window",
     {"activity_name",      "available_monitors", "current_monitor", "cursor_position",
      "get_all_windows",    "inner_position",     "inner_size",      "internal_toggle_maximize",
      "is_always_on_top",   "is_closable",        "is_decorated",    "is_enabled",
      "is_focused",         "is_fullscreen",      "is_maximizable",  "is_maximized",
      "is_minimizable",     "is_minimized",       "is_resizable",    "is_visible",
      "monitor_from_point", "outer_position",     "outer_size",      "primary_monitor",
      "scale_factor",       "scene_identifier",   "theme",           "title"}},
};

// Checks the shape of every catalogue, then the sorted list of names and the total. Nearly all
// entries come in allow and deny pairs, so a new command normally adds two to the total.
TEST(BuiltTable, HoldsTheElevenCataloguesAndTheirEntries) {
  auto table = built_table();
  ASSERT_TRUE(table);
  std::vector<std::string> names;
  size_t entries = 0;
  for (const auto& [name, catalogue] : table->catalogue()) {
    names.push_back(name);
    // The map key and the name stored inside the catalogue are separate copies and must agree.
    EXPECT_EQ(catalogue.name, name);
    ASSERT_TRUE(catalogue.default_group) << name;
    EXPECT_EQ(catalogue.default_group->identifier, "default");
    EXPECT_TRUE(catalogue.groups.empty()) << name;
    EXPECT_FALSE(catalogue.scope_schema) << name;
    entries += catalogue.entries.size();
    for (const auto& [id, entry] : catalogue.entries) {
      EXPECT_EQ(entry.identifier, id);
      // The one entry that carries a scope instead of a command, so the pairing rules below cannot
      // apply to it. It is already counted in the total, and its content has its own test.
      if (id == "allow-default-urls") continue;
      ASSERT_TRUE(id.starts_with("allow-") || id.starts_with("deny-")) << id;
      const bool allow = id.starts_with("allow-");
      // Each entry names exactly one command, and its twin names it the other way.
      const auto& named = allow ? entry.commands_allowed : entry.commands_denied;
      const auto& other = allow ? entry.commands_denied : entry.commands_allowed;
      ASSERT_EQ(named.size(), 1u) << name << " " << id;
      EXPECT_TRUE(other.empty()) << name << " " << id;
      // Commands use underscores and ids use hyphens, so get_all_webviews becomes get-all-webviews
      // before the two are compared.
      std::string kebab = named[0];
      for (char& c : kebab)
        if (c == '_') c = '-';
      // Only the first hyphen ends the prefix; later ones belong to the command. From
      // "deny-set-icon" this leaves "set-icon".
      EXPECT_EQ(id.substr(id.find('-') + 1), kebab);
      const std::string twin = (allow ? "deny-" : "allow-") + kebab;
      ASSERT_TRUE(catalogue.entries.count(twin)) << name << " " << id << " lacks " << twin;
      EXPECT_FALSE(entry.scope_allow || entry.scope_deny) << id;
    }
  }
  EXPECT_EQ(names, (std::vector<std::string>{
                       "core", "core:app", "core:event", "core:image", "core:menu", "core:path",
                       "core:resources", "core:tray", "core:webview", "core:window", "opener"}));
  // An odd number because of the URL entry that has no twin: 168 pairs make 336, plus one.
  EXPECT_EQ(entries, 337u);
  // "core" has no permissions of its own. Its default group only gathers the default groups of the
  // "core:" catalogues.
  EXPECT_TRUE(table->catalogue().at("core").entries.empty());
  EXPECT_TRUE(table->catalogue().at("core:app").entries.count("allow-shell-version"));
}

TEST(BuiltTable, DefaultGroupsKeepTheirStoredOrder) {
  auto table = built_table();
  ASSERT_TRUE(table);
  // Vectors compare in order, so this fails if the members are sorted. "core:path" comes first
  // here, while the catalogues themselves iterate with "core:app" ahead of it.
  EXPECT_EQ(table->catalogue().at("core").default_group->members,
            (std::vector<std::string>{
                "core:path:default", "core:event:default", "core:window:default",
                "core:webview:default", "core:app:default", "core:image:default",
                "core:resources:default", "core:menu:default", "core:tray:default"}));
  // "print" is not a member, yet it is among the allowed webview commands. It is therefore granted
  // separately, not through this group.
  EXPECT_EQ(table->catalogue().at("core:webview").default_group->members,
            (std::vector<std::string>{"allow-get-all-webviews", "allow-webview-position",
                                      "allow-webview-size", "allow-internal-toggle-devtools"}));
  // The same count as the window commands in kAllowedCommands; the 22 below likewise equals the
  // menu commands there. A command added to either group changes both places.
  EXPECT_EQ(table->catalogue().at("core:window").default_group->members.size(), 28u);
  EXPECT_EQ(table->catalogue().at("core:menu").default_group->members.size(), 22u);
}

TEST(BuiltTable, OpenerUrlScopeStaysInTheCatalogueOnly) {
  auto table = built_table();
  ASSERT_TRUE(table);
  // Uses at(), which throws when the entry is gone, so the test fails here and not on an empty
  // default. The reference points into the table, which the local pointer keeps alive.
  const PermissionEntry& urls = table->catalogue().at("opener").entries.at("allow-default-urls");
  EXPECT_TRUE(urls.commands_allowed.empty());
  EXPECT_TRUE(urls.commands_denied.empty());
  ASSERT_TRUE(urls.scope_allow);
  EXPECT_EQ(*urls.scope_allow, (std::vector<ScopeValue>{{{"url", "mailto:*"}},
                                                        {{"url", "tel:*"}},
                                                        {{"url", "http://*"}},
                                                        {{"url", "https://*"}}}));
  EXPECT_FALSE(urls.scope_deny);
  // The scope is described in the catalogue but nothing grants it, so no command or family
  // receives these URLs. Granting it would fill one of these maps and change what scope lookups
  // return.
  EXPECT_TRUE(table->command_scopes().empty());
  EXPECT_TRUE(table->family_scope_map().empty());
  // The raw lookup gives null for a family without values, whereas family_scope turns that case
  // into empty lists.
  EXPECT_EQ(table->family_scopes("opener"), nullptr);
}

TEST(BuiltTable, AllowMapHoldsExactlyTheGrantedKeys) {
  auto table = built_table();
  ASSERT_TRUE(table);
  // Keys have the form "plugin:window|title". Sets are used on both sides, so order does not
  // matter, and a missing key fails as surely as an extra one.
  std::set<std::string> expected;
  for (const auto& [family, commands] : kAllowedCommands)
    for (const auto& command : commands) expected.insert("plugin:" + family + "|" + command);
  // Guards the expected list itself. A command written twice would vanish in the set, and the
  // smaller count shows it.
  ASSERT_EQ(expected.size(), 93u);

  std::set<std::string> keys;
  for (const auto& [key, rules] : table->allow_map()) keys.insert(key);
  EXPECT_EQ(keys, expected);

  // Nothing is refused by a deny rule. A command outside the list is refused because it has no
  // allow rule at all.
  EXPECT_TRUE(table->deny_map().empty());
  EXPECT_FALSE(table->application_permissions());
  // Several of these sit close to granted keys: window "title" is allowed but window "set_title"
  // is not, although the tray command of that name is. Such a lookup gives null, not an empty
  // list.
  for (const char* absent :
       {"plugin:window|set_title", "plugin:window|close", "plugin:window|start_dragging",
        "plugin:opener|open_url", "plugin:opener|open_path", "plugin:opener|reveal_item_in_dir",
        "plugin:app|exit", "plugin:webview|create_webview"}) {
    EXPECT_EQ(table->allow_rules(absent), nullptr) << absent;
  }
}

TEST(BuiltTable, EveryKeyHasOneLocalMainRuleButPrintAlsoARemoteOne) {
  auto table = built_table();
  ASSERT_TRUE(table);
  for (const auto& [key, rules] : table->allow_map()) {
    ASSERT_FALSE(rules.empty()) << key;
    EXPECT_EQ(rules.size(), key == "plugin:webview|print" ? 2u : 1u) << key;
    for (const CommandRule& rule : rules) {
      EXPECT_FALSE(rule.scope_id) << key;
      // Each rule is tied to the window label "main" and names no web view. A list of web view
      // labels is not needed for a match, since match_rules accepts this kind of rule for web view
      // "main".
      ASSERT_EQ(rule.windows.size(), 1u) << key;
      EXPECT_EQ(rule.windows[0].pattern(), "main");
      EXPECT_TRUE(rule.webviews.empty()) << key;
    }
    // Holds for "print" too, so its local rule comes first and its remote one second. The tests
    // that read index 1 rely on that order.
    EXPECT_TRUE(rules[0].context.is_local()) << key;
  }
  const RuleList* print = table->allow_rules("plugin:webview|print");
  ASSERT_NE(print, nullptr);
  ASSERT_EQ(print->size(), 2u);
  ASSERT_TRUE((*print)[1].context.is_remote());
  // The remote pattern is the base URL with "*" added straight after it, so a base URL ending in
  // "/" covers every path below it.
  EXPECT_EQ((*print)[1].context.pattern_text(), std::string(builtin_base_url()) + "*");
}

TEST(BuiltTable, LookupsAreExact) {
  auto table = built_table();
  ASSERT_TRUE(table);
  EXPECT_NE(table->allow_rules("plugin:window|title"), nullptr);
  // Wrong case, a trailing space, an extra separator and missing parts must each miss. The lookup
  // therefore does no trimming, case folding or prefix matching.
  for (const char* near : {"plugin:window|Title", "plugin:Window|title", "plugin:window|title ",
                           "plugin:window|title|", "plugin:window", "window|title", "title"}) {
    EXPECT_EQ(table->allow_rules(near), nullptr) << near;
  }
}

TEST(BuiltTable, RemotePatternFollowsTheBaseUrlItIsBuiltFor) {
  auto table = build_access_table("https://bookings.example.com/");
  ASSERT_TRUE(table) << table.error();
  const RuleList* print = (*table)->allow_rules("plugin:webview|print");
  ASSERT_NE(print, nullptr);
  EXPECT_EQ((*print)[1].context.pattern_text(), "https://bookings.example.com/*");
  // The pattern names no search or hash, and those parts are then open, so "?c" and "#d" do not
  // prevent the match.
  EXPECT_TRUE((*print)[1].context.matches(
      RequestOrigin::remote(*url::parse("https://bookings.example.com/a/b?c#d"))));
  // The given base URL is the only remote origin of this rule, so a page from another host gets no
  // match.
  EXPECT_FALSE(
      (*print)[1].context.matches(RequestOrigin::remote(*url::parse("https://localhost:8443/"))));
}

TEST(BuiltTable, ConstructionFailsWhenThePatternDoesNotCompile) {
  auto table = build_access_table("https://example.com/(");
  ASSERT_FALSE(table);
  EXPECT_NE(table.error().find("plugin:webview|print"), std::string::npos) << table.error();
  EXPECT_NE(table.error().find("https://example.com/(*"), std::string::npos) << table.error();
}

TEST(TableSource, LabelPatternThatDoesNotCompileFailsConstruction) {
  TableSource source;
  // The bracket in "ma[in" is never closed. The key belongs to no catalogue in this source, so the
  // failure comes from the label pattern alone.
  source.allow = {{"plugin:x|y", {RuleSource{std::nullopt, {"ma[in"}, {}, std::nullopt}}}};
  auto table = build_table(source);
  ASSERT_FALSE(table);
  EXPECT_NE(table.error().find("ma[in"), std::string::npos) << table.error();
  EXPECT_NE(table.error().find("plugin:x|y"), std::string::npos) << table.error();
}

// Remote patterns gain `*` for a missing or empty search and hash, and for a
// missing, empty or "/" pathname.
TEST(RemotePattern, CompletesSearchHashAndPathname) {
  struct Case {
    const char* pattern;
    const char* url;
    bool matches;
  };
  const Case cases[] = {
      {"https://example.com/*", "https://example.com/", true},
      {"https://example.com/*", "https://example.com/a/b?x=1#top", true},
      {"https://example.com/", "https://example.com/deep/path?q#h", true},
      {"https://example.com", "https://example.com/deep/path", true},
      {"https://example.com/app", "https://example.com/app?x=1#frag", true},
      {"https://example.com/app", "https://example.com/app/more", false},
      {"https://example.com/app?a=1", "https://example.com/app?a=1#h", true},
      {"https://example.com/app?a=1", "https://example.com/app?a=2", false},
      {"https://example.com/app#x", "https://example.com/app?any#x", true},
      {"https://example.com/app#x", "https://example.com/app#y", false},
      // Present but empty counts as missing.
      {"https://example.com/app?", "https://example.com/app?q=1", true},
      {"https://example.com/app#", "https://example.com/app#x", true},
      {"https://example.com/app?#", "https://example.com/app?q#x", true},
      // Case-sensitive, scheme, host and port as written.
      {"https://example.com/App", "https://example.com/app", false},
      {"https://localhost:8443/*", "https://localhost:8443/x", true},
      {"https://localhost:8443/*", "https://localhost:8444/x", false},
      {"https://localhost:8443/*", "http://localhost:8443/x", false},
      {"https://localhost:8443/*", "https://localhost/x", false},
      {"https://example.com/*", "https://other.example.com/", false},
  };
  for (const Case& c : cases) {
    auto pattern = compile_remote_pattern(c.pattern);
    // Stops the loop at a pattern that does not compile, since there is nothing to test. The
    // comparison below uses EXPECT, so one wrong row does not hide the rest. Both print the row,
    // as the source line is the same for each.
    ASSERT_TRUE(pattern) << c.pattern << ": " << pattern.error();
    auto page = url::parse(c.url);
    ASSERT_TRUE(page) << c.url;
    EXPECT_EQ(pattern->test(*page), c.matches) << c.pattern << " vs " << c.url;
  }
}

TEST(RemotePattern, RuleContextMatchesOnlyRemoteOrigins) {
  auto remote = RuleContext::remote("https://example.com/*");
  // Only the remote context has a pattern to compile, so it can fail and is checked; the local one
  // is a plain value.
  ASSERT_TRUE(remote) << remote.error();
  EXPECT_FALSE(remote->matches(RequestOrigin::local()));
  EXPECT_TRUE(remote->matches(RequestOrigin::remote(*url::parse("https://example.com/x"))));
  const RuleContext local = RuleContext::local();
  EXPECT_TRUE(local.matches(RequestOrigin::local()));
  // The two kinds never overlap: a local rule refuses every remote page, and a remote rule refuses
  // local calls. A command needed from both, such as "print", must have one rule of each kind.
  EXPECT_FALSE(local.matches(RequestOrigin::remote(*url::parse("https://example.com/x"))));
}

TEST(LabelPattern, MatchesTheWholeLabelCaseSensitively) {
  struct Case {
    const char* pattern;
    const char* label;
    bool matches;
  };
  // The pattern must cover the label from end to end, so "main" refuses "main2". Unlike shell path
  // matching, "*" crosses "/" and takes a leading dot, and it also accepts an empty label.
  // "[!0-9]" means any character except a digit, so "win-7" fails there.
  const Case cases[] = {
      {"main", "main", true},
      {"main", "Main", false},
      {"main", "main2", false},
      {"ma?n", "main", true},
      {"*", "", true},
      {"a*", "a/b/c", true},
      {"win-[0-9]", "win-7", true},
      {"win-[!0-9]", "win-7", false},
      {".hidden", ".hidden", true},
      {"*", ".hidden", true},
  };
  for (const Case& c : cases) {
    auto glob = compile_label_pattern(c.pattern);
    ASSERT_TRUE(glob) << c.pattern;
    EXPECT_EQ(glob->matches(c.label), c.matches) << c.pattern << " vs " << c.label;
  }
}

}  // namespace
}  // namespace tavorin::access
