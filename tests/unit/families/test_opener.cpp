// The link opener: which URLs and paths its scope entries admit, its
// settings, and its three commands behind the access check.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "access/authorise.h"
#include "access/table.h"
#include "bridge/dispatcher.h"
#include "families/harness.h"
#include "families/opener.h"
#include "families/opener_scope.h"

namespace tavorin::families {
namespace {

using families::OpenerEntries;
using families::OpenerScopeEntry;
using nlohmann::json;
namespace fs = std::filesystem;

OpenerEntries entries(const json& values) {
  OpenerEntries out;
  for (const auto& v : values)
    out.push_back(std::make_shared<OpenerScopeEntry>(v.get<OpenerScopeEntry>()));
  return out;
}

// Stays plain JSON because one test converts it to entries and another hands it to the access
// table as raw scope values.
const json kDefaultUrls = json::array(
    {{{"url", "mailto:*"}}, {{"url", "tel:*"}}, {{"url", "http://*"}}, {{"url", "https://*"}}});

struct UrlCase {
  const char* url;
  // Empty when the request names no program, which asks for the default handler.
  std::optional<std::string> program;
  bool admitted;
};

TEST(OpenerUrlScope, DenyWinsAndEachEntryAdmitsOnlyItsPrograms) {
  // The `app` value says which program an entry admits: without it only the default handler, with
  // a string that one program, with `true` any named program and with `false` no named one.
  json allow = kDefaultUrls;
  allow.push_back({{"url", "https://files.example.com/?.pdf"}, {"app", "evince"}});
  allow.push_back({{"url", "https://any.example.com/*"}, {"app", true}});
  allow.push_back({{"url", "https://never.example.com/*"}, {"app", false}});
  // A deny entry refuses by its pattern alone, whatever program is named.
  const json deny = json::array({{{"url", "https://*/private/*"}}});
  const auto a = entries(allow), d = entries(deny);
  const std::vector<UrlCase> cases = {
      {"https://example.com/rooms/12?view=full&x=%20#photos", std::nullopt, true},
      {"https://example.com/rooms/12?view=full&x=%20#photos", "firefox", false},
      {"HTTPS://example.com/", std::nullopt, false},  // matching is case-sensitive
      {"http://example.com/", std::nullopt, true},
      {"mailto:guest@example.com", std::nullopt, true},
      {"tel:+3215550100", std::nullopt, true},
      {"ftp://example.com/", std::nullopt, false},
      {"file:///etc/passwd", std::nullopt, false},
      {" https://example.com/", std::nullopt, false},  // the whole text must match
      {"", std::nullopt, false},
      {"https://files.example.com/a.pdf", "evince", true},
      {"https://files.example.com/ab.pdf", "evince", false},  // `?` is one character
      {"https://files.example.com/a.pdf", "Evince", false},   // names compare byte for byte
      {"https://any.example.com/x", "anything", true},
      {"https://any.example.com/x", std::nullopt, true},
      {"https://never.example.com/x", "a", false},
      {"https://example.com/private/bookings", std::nullopt, false},
      {"https://any.example.com/private/bookings", "anything", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(families::url_admitted(c.url, c.program, a, d), c.admitted)
        << c.url << " with " << c.program.value_or("(none)");
}

TEST(OpenerUrlScope, GlobStarCrossesSlashesAndClassesTakeOneCharacter) {
  const auto a = entries(json::array({{{"url", "https://[a-c]?.example.org/*"}}}));
  // `b1` fits `[a-c]?`. `d1` is outside the class, `b12` has one character too many, and the last
  // URL lacks the slash that the pattern has after `.org`.
  const std::vector<UrlCase> cases = {
      {"https://b1.example.org/a/b/c?d#e", std::nullopt, true},
      {"https://d1.example.org/", std::nullopt, false},
      {"https://b12.example.org/", std::nullopt, false},
      {"https://b1.example.org", std::nullopt, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(families::url_admitted(c.url, c.program, a, {}), c.admitted) << c.url;
  // Only https entries: an http URL is not admitted.
  EXPECT_FALSE(families::url_admitted("http://x.test/", std::nullopt,
                                      entries(json::array({{{"url", "https://*"}}})), {}));
}

TEST(OpenerScopeEntry, ValuesOfNeitherFormAreRefused) {
  // Refused in turn: a value that is not an object, one with neither key, a URL that is not a
  // string, a character range that runs backwards, and an `app` that is neither a boolean nor a
  // string.
  for (const json& bad : {json("https://*"), json::object(), json{{"url", 3}},
                          json{{"url", "https://[z-a]"}}, json{{"path", "/x"}, {"app", 2}}}) {
    EXPECT_THROW(bad.get<OpenerScopeEntry>(), json::exception) << bad.dump();
  }
  // Tried as the URL form first.
  auto both = json{{"url", "https://*"}, {"path", "/tmp/*"}}.get<OpenerScopeEntry>();
  // The path in the same value is ignored, so one entry is never both forms.
  EXPECT_TRUE(both.url.has_value());
  EXPECT_FALSE(both.is_path);
}

// A small tree:
//   allowed/a.txt  allowed/.hidden  allowed/deny.txt  allowed/sub/b.txt
//   allowed/link -> outside/secret.txt     alias -> allowed
class OpenerPathScope : public ::testing::Test {
 protected:
  void SetUp() override {
    // The temporary directory is made canonical first, so paths built from `root_` compare equal
    // to resolved ones even where that directory is reached through a link. The process id keeps
    // parallel runs apart.
    root_ =
        fs::canonical(fs::temp_directory_path()) / ("tavorin-scope-" + std::to_string(::getpid()));
    // Clears what an earlier run with the same process id may have left, since creating the links
    // fails where they already exist.
    fs::remove_all(root_);
    fs::create_directories(root_ / "allowed" / "sub");
    fs::create_directories(root_ / "outside");
    for (const char* f : {"allowed/a.txt", "allowed/.hidden", "allowed/deny.txt",
                          "allowed/sub/b.txt", "outside/secret.txt"})
      std::ofstream(root_ / f) << "x";
    fs::create_symlink(root_ / "outside" / "secret.txt", root_ / "allowed" / "link");
    fs::create_directory_symlink(root_ / "allowed", root_ / "alias");
  }
  void TearDown() override {
    fs::remove_all(root_);
    // The directory lookup is shared by the whole process, and one test sets a function that
    // captures the fixture; it must not remain after the fixture is gone.
    families::set_scope_directories(nullptr);
  }
  std::string p(const std::string& rel) const { return (root_ / rel).string(); }
  // Takes the two steps of a request in order: resolve the path, then match the result. A path
  // that cannot be resolved counts as refused.
  bool admitted(const families::PathScope& scope, const std::string& rel,
                const std::optional<std::string>& program = std::nullopt) const {
    const auto resolved = families::resolve_scope_path(p(rel));
    return resolved && scope.admits(*resolved, program);
  }
  fs::path root_;
};

TEST_F(OpenerPathScope, ResolvedPathsMeetTheWrittenAndCanonicalPatterns) {
  const auto allow = entries(json::array({{{"path", p("allowed/*")}},
                                          // Through the link: its canonical form admits
                                          // allowed/sub, where resolved paths point.
                                          {{"path", p("alias/sub/*")}}}));
  const auto deny = entries(json::array({{{"path", p("allowed/deny*")}}}));
  // With `true` as the third argument, a name that starts with a dot is matched only by a pattern
  // with a dot in that place.
  auto scope = families::PathScope::build(allow, deny, true);
  ASSERT_TRUE(scope) << scope.error();
  struct Case {
    // Null stands for the overlong path, which is put together after this table.
    const char* rel;
    bool admitted;
  };
  // The dots are worked out before matching: `allowed/nope/../../outside/new.txt` becomes
  // `outside/new.txt`, which no entry admits, although the text begins with `allowed/`.
  const std::vector<Case> cases = {
      {"allowed/a.txt", true},
      {"allowed/new.txt", true},  // need not exist
      {"ALLOWED/A.TXT", true},    // ASCII case is ignored
      {"allowed/link", false},    // its target is outside
      {"allowed/../outside/secret.txt", false},
      {"outside/../allowed/a.txt", true},
      {"allowed/nope/../../outside/new.txt", false},  // folded although it does not exist
      {"allowed/nope/../link", false},                // the link after the fold is resolved too
      {"allowed/nope/../sub/../link", false},
      // Too long for the system to resolve: refused, not folded as text.
      {nullptr, false},
      {"allowed/sub/b.txt", true},
      {"allowed/sub/../sub/b.txt", true},
      {"alias/sub/b.txt", true},
      {"allowed/sub/c/d.txt", false},  // `*` never crosses a separator
      {"allowed/deny.txt", false},
      {"allowed/.hidden", false},  // a leading dot needs a literal dot
      {"outside/secret.txt", false},
  };
  std::string too_long = "allowed/";
  for (int i = 0; i < 2100; ++i) too_long += "./";
  too_long += "link";
  for (const auto& c : cases) {
    const std::string rel = c.rel ? c.rel : too_long;
    // The name in the message is cut to 60 characters so that the overlong path does not flood the
    // output.
    EXPECT_EQ(admitted(*scope, rel), c.admitted) << rel.substr(0, 60);
  }
  // These entries admit the default handler only.
  EXPECT_FALSE(admitted(*scope, "allowed/a.txt", "gedit"));
}

TEST_F(OpenerPathScope, LeadingDotRuleBothWays) {
  const auto star = entries(json::array({{{"path", p("allowed/*")}}}));
  const auto dotted = entries(json::array({{{"path", p("allowed/.*")}}}));
  EXPECT_FALSE(admitted(*families::PathScope::build(star, {}, true), "allowed/.hidden"));
  // The same pattern and file as above; only the flag differs, and without it `*` matches the
  // leading dot too.
  EXPECT_TRUE(admitted(*families::PathScope::build(star, {}, false), "allowed/.hidden"));
  EXPECT_TRUE(admitted(*families::PathScope::build(dotted, {}, true), "allowed/.hidden"));
  // `**` crosses separators and so reaches `allowed/sub/b.txt`, but under the strict rule it
  // passes over names with a leading dot just as `*` does.
  const auto deep = entries(json::array({{{"path", p("**")}}}));
  EXPECT_FALSE(admitted(*families::PathScope::build(deep, {}, true), "allowed/.hidden"));
  EXPECT_TRUE(admitted(*families::PathScope::build(deep, {}, true), "allowed/sub/b.txt"));
}

TEST_F(OpenerPathScope, ProgramsAreAdmittedByTheEntryThatMatches) {
  // A program belongs to the pattern of its own entry; the programs of all entries are not pooled.
  const auto allow = entries(json::array(
      {{{"path", p("outside/*")}, {"app", true}}, {{"path", p("allowed/*")}, {"app", "gedit"}}}));
  auto scope = families::PathScope::build(allow, {}, true);
  ASSERT_TRUE(scope);
  EXPECT_TRUE(admitted(*scope, "allowed/a.txt", "gedit"));
  EXPECT_FALSE(admitted(*scope, "allowed/a.txt", "vim"));  // outside/* would admit vim
  // An entry that names a program does not admit the default handler.
  EXPECT_FALSE(admitted(*scope, "allowed/a.txt"));
  EXPECT_TRUE(admitted(*scope, "outside/secret.txt", "vim"));
}

TEST_F(OpenerPathScope, DirectoryVariablesExpandAndAnUnknownOneAdmitsNothing) {
  // Variables are expanded while the JSON is converted, so the lookup has to be set before
  // `entries` runs. Any code but 21 has no directory here, which leaves `$RUNTIME` unknown.
  families::set_scope_directories([this](uint16_t code) -> std::optional<std::string> {
    if (code == 21) return root_.string();  // $HOME
    return std::nullopt;
  });
  // The entry with the unknown variable does not make `build` fail; it admits nothing, and the
  // entry beside it still works.
  auto scope = families::PathScope::build(
      entries(json::array({{{"path", "$HOME/allowed/*"}}, {{"path", "$RUNTIME/*"}}})), {}, true);
  ASSERT_TRUE(scope);
  EXPECT_TRUE(admitted(*scope, "allowed/a.txt"));
  EXPECT_FALSE(admitted(*scope, "outside/secret.txt"));
  auto unknown = json{{"path", "$RUNTIME/*"}}.get<OpenerScopeEntry>();
  // The entry is still marked as a path without having a pattern, so it cannot be taken for a URL
  // entry.
  EXPECT_TRUE(unknown.is_path);
  EXPECT_FALSE(unknown.path.has_value());
}

TEST_F(OpenerPathScope, AnInvalidPatternIsTheGlobError) {
  // A backward range in a path passes the conversion and is reported by `build`, while in a URL
  // the conversion itself throws.
  auto scope = families::PathScope::build(entries(json::array({{{"path", p("[b-a]")}}})), {}, true);
  ASSERT_FALSE(scope);
  EXPECT_EQ(scope.error().rfind("invalid glob pattern `", 0), 0u) << scope.error();
}

TEST(OpenerSettings, OnlyRequireLiteralLeadingDotIsAccepted) {
  // Null stands for no settings: it is accepted and leaves the option unset, which differs from an
  // explicit `false`.
  EXPECT_FALSE(parse_opener_settings(nullptr)->require_literal_leading_dot.has_value());
  EXPECT_EQ(
      parse_opener_settings({{"requireLiteralLeadingDot", false}})->require_literal_leading_dot,
      false);
  EXPECT_EQ(parse_opener_settings({{"requireLiteralLeadingDot", true}, {"other", 1}}).error(),
            "invalid opener settings: unknown key `other`, expected `requireLiteralLeadingDot`");
  // A string in place of the boolean is refused, and so is a value that is not an object.
  EXPECT_FALSE(parse_opener_settings({{"requireLiteralLeadingDot", "no"}}));
  EXPECT_FALSE(parse_opener_settings(json::array()));
}

TEST(OpenerFileUrl, PercentEncodesAndReplacesInvalidUtf8) {
  // Slashes stay as separators, while a space becomes `%20`, `#` becomes `%23` and `%` becomes
  // `%25`.
  EXPECT_EQ(file_url("/home/ana/Bookings 2026/#1 50%.pdf"),
            "file:///home/ana/Bookings%202026/%231%2050%25.pdf");
  // The bytes c3 a9 are valid UTF-8 and are encoded one by one. The byte ff is not, so U+FFFD
  // takes its place, whose UTF-8 form is EF BF BD.
  EXPECT_EQ(file_url("/tmp/caf\xc3\xa9/\xff?"), "file:///tmp/caf%C3%A9/%EF%BF%BD%3F");
  EXPECT_EQ(file_url("/a/b-c_d.e~f!$&'()*+,;=:@"), "file:///a/b-c_d.e~f!$&'()*+,;=:@");
}

// The family behind the access check, with a table that grants its commands
// to the main window under one command scope, and stand-in launchers.
class OpenerFamily : public OpenerPathScope {
 protected:
  void SetUp() override {
    OpenerPathScope::SetUp();
    bin_ = root_ / "bin";
    fs::create_directories(bin_);
    for (const char* name : {"xdg-open", "gtk-launch"}) {
      // Each run appends one line, its name and arguments joined by spaces, and exits with
      // OPENER_STATUS, or with 0 when that is unset. A test can so make a launch fail.
      std::ofstream(bin_ / name) << "#!/bin/sh\nprintf '%s\\n' \"" << name << " $*\" >> "
                                 << (root_ / "launched").string() << "\n"
                                 << "exit ${OPENER_STATUS:-0}\n";
      fs::permissions(bin_ / name, fs::perms::owner_all);
    }
    old_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (bin_.string() + ":" + old_path_).c_str(), 1);
  }
  void TearDown() override {
    // The environment belongs to the process, so both changes are undone for the tests that
    // follow.
    setenv("PATH", old_path_.c_str(), 1);
    unsetenv("OPENER_STATUS");
    OpenerPathScope::TearDown();
  }

  // Grants the three commands, the two open commands with `scope`.
  void grant(access::ScopeValues scope) { grant(std::move(scope), h); }
  void grant(access::ScopeValues scope, testing::FamilyHarness& harness) {
    access::TableSource source;
    access::RuleSource scoped;
    scoped.windows = {"main"};
    // The number ties this rule to `command_scopes[1]` below. The plain rule has no number, so the
    // reveal command is granted without a scope.
    scoped.scope_id = 1;
    access::RuleSource plain;
    plain.windows = {"main"};
    source.allow = {{"plugin:opener|open_url", {scoped}},
                    {"plugin:opener|open_path", {scoped}},
                    {"plugin:opener|reveal_item_in_dir", {plain}}};
    source.command_scopes[1] = std::move(scope);
    auto table = access::build_table(std::move(source));
    ASSERT_TRUE(table) << table.error();
    // Starts from the application's own inputs and replaces only the table.
    auto auth = std::make_shared<access::Authoriser>(authoriser_inputs(harness.app()));
    auth->table = *table;
    ASSERT_TRUE(harness.app().state().put(auth));
  }
  // Kept out of SetUp because the settings test registers the family on harnesses of its own
  // instead.
  void add_family() {
    h.app().register_family(opener_family());
    ASSERT_TRUE(h.app().setup_families());
  }
  std::vector<std::string> launched() const {
    // When nothing was launched the file does not exist, no line is read and the list is empty,
    // which is what the tests on refusals expect.
    std::ifstream in(root_ / "launched");
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  platform::headless::HeadlessFileViewer& viewer() { return h.runtime().file_viewer(); }

  testing::FamilyHarness h;
  fs::path bin_;
  std::string old_path_;
};

TEST_F(OpenerFamily, OpenUrlHandsAdmittedUrlsToTheLauncherAndWordsEveryRefusal) {
  add_family();
  access::ScopeValues scope;
  scope.allow = {kDefaultUrls.begin(), kDefaultUrls.end()};
  scope.deny = {json{{"url", "https://blocked.example/*"}}};
  grant(std::move(scope));
  const std::string url = "https://example.com/rooms/12?view=full#photos";
  EXPECT_EQ(h.invoke("plugin:opener|open_url", {{"url", url}}).value(), nullptr);
  EXPECT_EQ(h.invoke("plugin:opener|open_url", {{"url", url}, {"with", nullptr}}).value(), nullptr);
  // `inAppBrowser` is treated as naming no program: the entries admit only the default handler,
  // and the launcher is given the URL alone.
  EXPECT_EQ(h.invoke("plugin:opener|open_url", {{"url", url}, {"with", "inAppBrowser"}}).value(),
            nullptr);
  EXPECT_EQ(h.invoke("plugin:opener|open_url", {{"url", url}, {"with", "firefox"}}).error(),
            "Not allowed to open url " + url + " with firefox");
  EXPECT_EQ(h.invoke("plugin:opener|open_url", {{"url", "HTTPS://example.com/"}}).error(),
            "Not allowed to open url HTTPS://example.com/");
  EXPECT_EQ(h.invoke("plugin:opener|open_url", {{"url", "https://blocked.example/x"}}).error(),
            "Not allowed to open url https://blocked.example/x");
  // A refusal repeats the program as the request named it.
  EXPECT_EQ(
      h.invoke("plugin:opener|open_url", {{"url", "ftp://x/"}, {"with", "inAppBrowser"}}).error(),
      "Not allowed to open url ftp://x/ with inAppBrowser");
  // Three calls above succeeded, so there are three lines; the refused ones never reached the
  // launcher.
  EXPECT_EQ(launched(), std::vector<std::string>(3, "xdg-open " + url));

  EXPECT_EQ(h.invoke("plugin:opener|open_url").error(),
            "invalid args `url` for command `open_url`: command open_url missing required key url");
  EXPECT_EQ(h.invoke("plugin:opener|open_url", {{"url", url}, {"with", 5}}).error(),
            "invalid args `with` for command `open_url`: type must be string, but is number");
  // The URL is admitted and the launcher does run; its exit status then becomes part of the error,
  // along with the command line.
  setenv("OPENER_STATUS", "3", 1);
  EXPECT_EQ(h.invoke("plugin:opener|open_url", {{"url", "tel:+3215550100"}}).error(),
            "Launcher xdg-open tel:+3215550100 failed with 3");
}

TEST_F(OpenerFamily, OpenPathOpensTheResolvedPathWithAnAdmittedProgram) {
  add_family();
  access::ScopeValues scope;
  scope.allow = {json{{"path", p("allowed/*")}, {"app", true}}, json{{"url", "https://*"}}};
  grant(std::move(scope));
  // The recorded launch further down shows `allowed/a.txt`: the launcher gets the resolved path,
  // not the text of the request.
  EXPECT_EQ(h.invoke("plugin:opener|open_path", {{"path", p("outside/../allowed/a.txt")}}).value(),
            nullptr);
  // A named program goes through `gtk-launch`, which takes the program's name before the path.
  EXPECT_EQ(h.invoke("plugin:opener|open_path", {{"path", p("allowed/a.txt")}, {"with", "gedit"}})
                .value(),
            nullptr);
  for (const char* rel : {"allowed/link", "allowed/nope/../link"})
    EXPECT_EQ(h.invoke("plugin:opener|open_path", {{"path", p(rel)}}).error(),
              "Not allowed to open path " + p(rel));
  EXPECT_EQ(h.invoke("plugin:opener|open_path", {{"path", p("allowed/.hidden")}, {"with", "vim"}})
                .error(),
            "Not allowed to open path " + p("allowed/.hidden") + " with vim");
  // A URL entry never admits a path, nor a path entry a URL.
  EXPECT_EQ(h.invoke("plugin:opener|open_path", {{"path", "https://example.com/"}}).error(),
            "Not allowed to open path https://example.com/");
  EXPECT_EQ(h.invoke("plugin:opener|open_url", {{"url", p("allowed/a.txt")}}).error(),
            "Not allowed to open url " + p("allowed/a.txt"));
  EXPECT_EQ(launched(), (std::vector<std::string>{"xdg-open " + p("allowed/a.txt"),
                                                  "gtk-launch gedit " + p("allowed/a.txt")}));
}

TEST_F(OpenerFamily, TheFamilySettingsOfTheConfigurationReachTheScope) {
  // The setting has to be in the configuration before the family is set up. Without it the same
  // hidden file is refused, as in the test above.
  testing::FamilyHarness with_settings([](config::ShellContext& c) {
    c.config.plugins["opener"] = {{"requireLiteralLeadingDot", false}};
  });
  with_settings.app().register_family(opener_family());
  ASSERT_TRUE(with_settings.app().setup_families());
  access::ScopeValues scope;
  scope.allow = {json{{"path", p("allowed/*")}}};
  grant(std::move(scope), with_settings);
  EXPECT_EQ(
      with_settings.invoke("plugin:opener|open_path", {{"path", p("allowed/.hidden")}}).value(),
      nullptr);

  testing::FamilyHarness unknown_key([](config::ShellContext& c) {
    c.config.plugins["opener"] = {{"requireLiteralLeadingDot", false}, {"openInTab", true}};
  });
  unknown_key.app().register_family(opener_family());
  // One unknown key fails the setup, even beside a valid one, and the message is prefixed with the
  // family's name.
  auto setup = unknown_key.app().setup_families();
  ASSERT_FALSE(setup);
  EXPECT_EQ(setup.error(),
            "failed to initialize plugin `opener`: invalid opener settings: unknown key "
            "`openInTab`, expected `requireLiteralLeadingDot`");
}

TEST_F(OpenerFamily, ScopeValuesOfNeitherFormAndBadPatternsAreAnswered) {
  add_family();
  access::ScopeValues scope;
  // The backward range is found only when `open_path` builds its path scope, so granting this
  // value succeeds.
  scope.allow = {json{{"path", p("[b-a]/*")}}};
  grant(std::move(scope));
  EXPECT_EQ(h.invoke("plugin:opener|open_path", {{"path", p("allowed/a.txt")}})
                .error()
                .rfind("invalid glob pattern `", 0),
            0u);
  // The same scope holds no URL entry, so this is an ordinary refusal; the bad path pattern does
  // not disturb `open_url`.
  EXPECT_EQ(h.invoke("plugin:opener|open_url", {{"url", "https://x/"}}).error(),
            "Not allowed to open url https://x/");
}

TEST_F(OpenerFamily, AnUnconvertibleScopeValueIsADeserializingError) {
  add_family();
  access::ScopeValues scope;
  // The first value alone would admit the URL. The second fits neither form, and that fails the
  // whole request.
  scope.allow = {json{{"url", "https://*"}}, json{{"site", "x"}}};
  grant(std::move(scope));
  auto answer = h.invoke("plugin:opener|open_url", {{"url", "https://x/"}});
  EXPECT_EQ(answer.error().rfind("error deserializing scope: ", 0), 0u) << answer.error();
  EXPECT_TRUE(launched().empty());
}

TEST_F(OpenerFamily, RevealShowsCanonicalFileUrlsInOneRequest) {
  add_family();
  // The scope can be empty because the reveal command is granted without one.
  grant({});
  EXPECT_EQ(h.invoke("plugin:opener|reveal_item_in_dir",
                     {{"paths", {p("alias/sub/b.txt"), p("allowed/../outside/secret.txt")}}})
                .value(),
            nullptr);
  // An empty list still makes a request, with no URLs in it; it is the empty second entry expected
  // below.
  EXPECT_EQ(h.invoke("plugin:opener|reveal_item_in_dir", {{"paths", json::array()}}).value(),
            nullptr);
  // `alias/sub/b.txt` is shown as `allowed/sub/b.txt`, because each path is made canonical before
  // it becomes a file URL.
  EXPECT_EQ(viewer().shown(),
            (std::vector<std::vector<std::string>>{
                {file_url(p("allowed/sub/b.txt")), file_url(p("outside/secret.txt"))}, {}}));

  // The first path that cannot be canonicalised ends it; nothing is shown.
  EXPECT_EQ(h.invoke("plugin:opener|reveal_item_in_dir",
                     {{"paths", {p("allowed/a.txt"), p("missing"), p("allowed/nope/x")}}})
                .error(),
            "No such file or directory");
  EXPECT_EQ(viewer().shown().size(), 2u);

  // A file manager that is present but fails passes its message on; the launcher is not tried in
  // its place, as the empty list below shows.
  viewer().fail_next("The name is not activatable");
  EXPECT_EQ(h.invoke("plugin:opener|reveal_item_in_dir", {{"paths", {p("allowed/a.txt")}}}).error(),
            "The name is not activatable");
  EXPECT_TRUE(launched().empty());
}

TEST_F(OpenerFamily, RevealWithoutAFileManagerOpensEachContainingFolderOnce) {
  add_family();
  grant({});
  viewer().set_present(false);
  // `alias/.hidden` resolves into `allowed`, the folder of the first path too, and `outside` lies
  // in the root. Three paths therefore give two launches.
  EXPECT_EQ(h.invoke("plugin:opener|reveal_item_in_dir",
                     {{"paths", {p("allowed/a.txt"), p("alias/.hidden"), p("outside")}}})
                .value(),
            nullptr);
  EXPECT_EQ(launched(),
            (std::vector<std::string>{"xdg-open " + p("allowed"), "xdg-open " + root_.string()}));
  EXPECT_TRUE(viewer().shown().empty());
}

TEST_F(OpenerFamily, TheProductTableGrantsNoOpenerCommand) {
  add_family();
  // No scope is granted here, so the harness's own table decides. The one body carries the
  // arguments of all three commands, so no refusal can come from a missing key.
  for (const char* command : {"open_url", "open_path", "reveal_item_in_dir"}) {
    const std::string key = std::string("plugin:opener|") + command;
    EXPECT_EQ(
        h.invoke(key, {{"url", "https://example.com/"}, {"path", "/"}, {"paths", json::array()}})
            .error(),
        "Command " + key + " not allowed by ACL");
  }
  EXPECT_TRUE(launched().empty());
  EXPECT_TRUE(viewer().shown().empty());
}

}  // namespace
}  // namespace tavorin::families
