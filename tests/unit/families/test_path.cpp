#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "families/common.h"
#include "families/directories.h"
#include "families/harness.h"
#include "families/path_rules.h"

namespace tavorin::families {
namespace {

using nlohmann::json;

// Components are taken in turn: `.` is dropped and `..` removes the one before it, so `a/./b/../c`
// becomes `a/c`. A `..` with nothing to remove disappears when other components follow, yet a lone
// `..` stays. A trailing slash is kept, and a result with nothing left becomes `.`.
TEST(PathText, Normalize) {
  struct Case {
    const char* in;
    const char* out;
  };
  for (auto c : std::vector<Case>{
           {"a/./b/../c", "a/c"},
           {"../x", "x"},
           {"..", ".."},
           {"a/b/", "a/b/"},
           {"/", "/"},
           {"", "."},
           {".", "."},
           {"./a", "a"},
           {"/..", "/"},
           {"/a/../../b", "/b"},
           {"a//b///c", "a/b/c"},
           {"a\\", "a\\/"},  // a backslash is an ordinary character, yet counts as trailing
           {"x\\/y", "x\\y"},
           {"a/..", "."},
           {"a/../", "."},  // relative, so never the root
       })
    EXPECT_EQ(normalize_command(c.in), c.out) << c.in;
}

// The two forms differ after a component that ends in a backslash. The relative form takes the
// backslash for a separator and adds no slash, while the absolute form still adds one, which keeps
// `x\` and `y` two separate names.
TEST(PathText, NormalizeAbsoluteSeparatesAfterBackslash) {
  EXPECT_EQ(normalize_relative("/x\\/y"), "/x\\y");
  EXPECT_EQ(normalize_absolute("/x\\/y"), "/x\\/y");
}

// Elements are put together with slashes and then normalised. A leading slash in a later element
// does not restart the path, in contrast to resolve: `a` and `/b` give `a/b`. In the third case
// `..` removes `b`, which leaves `/a/c`.
TEST(PathText, Join) {
  EXPECT_EQ(join_command({"a", "/b", "c"}), "a/b/c");
  EXPECT_EQ(join_command({}), ".");
  EXPECT_EQ(join_command({"/a", "b/", "../c"}), "/a/c");
  EXPECT_EQ(join_command({"a", ".."}), ".");
  // If the empty element still brought its slash, the result would be the absolute path `/a`.
  EXPECT_EQ(join_command({"", "a"}), "a");  // an empty element adds nothing
}

// Resolving starts from the base folder, and each absolute element replaces what has been gathered
// so far: `/foo/bar` replaces `/work`, `/tmp/file` replaces that, and `baz` is appended. With no
// elements the base itself is the answer.
TEST(PathText, Resolve) {
  EXPECT_EQ(*resolve_from("/work", {"/foo/bar", "/tmp/file", "baz"}), "/tmp/file/baz");
  EXPECT_EQ(*resolve_from("/work/dir", {"../x", "./y"}), "/work/x/y");
  EXPECT_EQ(*resolve_from("/work", {}), "/work");
  // resolve_command takes the current directory of the process as its base, so the expected text
  // is read at run time.
  auto here = resolve_command({"a"});
  ASSERT_TRUE(here);
  EXPECT_EQ(*here, std::filesystem::current_path().string() + "/a");
}

// An empty parent and no parent are different answers: `file.txt` succeeds with an empty string,
// while `/` and the empty path are errors. Trailing and doubled slashes are ignored, and an inner
// `.` is dropped, but a leading `.` counts as a component, so `./a` has the parent `.`.
TEST(PathText, Dirname) {
  struct Case {
    const char* in;
    const char* out;  // nullptr: no parent
  };
  for (auto c : std::vector<Case>{
           {"file.txt", ""},
           {"a/b", "a"},
           {"a/b/", "a"},
           {"/a", "/"},
           {"/a/b//c", "/a/b"},
           {"a/./b", "a"},
           {"./a", "."},
           {"/", nullptr},
           {"", nullptr},
       }) {
    auto r = dirname_command(c.in);
    if (c.out)
      EXPECT_EQ(r.value_or("<error>"), c.out) << c.in;
    else
      EXPECT_EQ(r ? "<ok>" : r.error(), "path does not have a parent") << c.in;
  }
}

// The extension is what follows the last dot of the final component, so `archive.tar.gz/` gives
// `gz`. A final dot gives an empty extension, which is a success, whereas a name whose one dot
// comes first, such as `.bashrc`, has none and is an error.
TEST(PathText, Extname) {
  EXPECT_EQ(*extname_command("a/file.txt"), "txt");
  EXPECT_EQ(*extname_command("archive.tar.gz/"), "gz");
  EXPECT_EQ(*extname_command("file."), "");
  for (const char* none : {".bashrc", "file", "/", "", "a/.."})
    EXPECT_EQ(extname_command(none).error(), "path does not have an extension") << none;
}

// The second argument is cut off as plain text when the name ends with it. It need not start with
// a dot and may be the whole name, as in `/a/b` with `b`, which leaves an empty string. A suffix
// that does not match leaves the name alone.
TEST(PathText, Basename) {
  EXPECT_EQ(*basename_command("dir/file.txt", ".txt"), "file");
  EXPECT_EQ(*basename_command("dir/file.txt", ".md"), "file.txt");
  EXPECT_EQ(*basename_command("dir/file.txt/", std::nullopt), "file.txt");
  EXPECT_EQ(*basename_command("/a/b", "b"), "");
  for (const char* none : {"/", "", "a/.."})
    EXPECT_EQ(basename_command(none, std::nullopt).error(), "path does not have a basename")
        << none;
}

// Only a leading slash counts here; a leading backslash is an ordinary character.
TEST(PathText, IsAbsolute) {
  EXPECT_TRUE(is_absolute_command("/a"));
  EXPECT_FALSE(is_absolute_command("a/b"));
  EXPECT_FALSE(is_absolute_command(""));
  EXPECT_FALSE(is_absolute_command("\\a"));
}

// A macOS profile with a bundle laid out as Contents/MacOS + Contents/Resources.
class MacOSTable : public ::testing::Test {
 protected:
  // The bundle folders are really created because the resource location depends on the folder
  // being there. The home and temporary folders are plain text and need not exist.
  void SetUp() override {
    root_ =
        std::filesystem::temp_directory_path() / ("tavorin-macos-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root_ / "Contents/MacOS");
    std::filesystem::create_directories(root_ / "Contents/Resources");
    profile_.home = "/Users/kei";
    profile_.executable_folder = (root_ / "Contents/MacOS").string();
    profile_.identifier = "com.morivel.desktop";
    profile_.user_temp = "/var/folders/xy/T";
  }
  void TearDown() override { std::filesystem::remove_all(root_); }
  // The callback captures the fixture and reads profile_ when it is called, so later changes to
  // the profile are seen. It must not outlive the fixture.
  DirectoryLookup lookup() {
    return [this](uint16_t code) { return macos_directory(code, profile_); };
  }
  std::filesystem::path root_;
  MacOSProfile profile_;
};

// Codes 3, 4 and 5 share one folder on macOS, and 13, 14 and 15 are that same folder with the
// identifier appended. Caches and logs take the identifier in the same way, as codes 16 and 17.
TEST_F(MacOSTable, Locations) {
  struct Case {
    uint16_t code;
    const char* location;
  };
  for (auto c : std::vector<Case>{
           {1, "/Users/kei/Music"},
           {2, "/Users/kei/Library/Caches"},
           {3, "/Users/kei/Library/Application Support"},
           {4, "/Users/kei/Library/Application Support"},
           {5, "/Users/kei/Library/Application Support"},
           {6, "/Users/kei/Documents"},
           {7, "/Users/kei/Downloads"},
           {8, "/Users/kei/Pictures"},
           {9, "/Users/kei/Public"},
           {10, "/Users/kei/Movies"},
           {12, "/var/folders/xy/T"},
           {13, "/Users/kei/Library/Application Support/com.morivel.desktop"},
           {14, "/Users/kei/Library/Application Support/com.morivel.desktop"},
           {15, "/Users/kei/Library/Application Support/com.morivel.desktop"},
           {16, "/Users/kei/Library/Caches/com.morivel.desktop"},
           {17, "/Users/kei/Library/Logs/com.morivel.desktop"},
           {18, "/Users/kei/Desktop"},
           {20, "/Users/kei/Library/Fonts"},
           {21, "/Users/kei"},
       })
    EXPECT_EQ(macos_directory(c.code, profile_).value_or("<none>"), c.location) << c.code;
  // Found from the executable folder by going up from `Contents/MacOS` and into
  // `Contents/Resources`. The answer is canonical, so the expected path must be too, in case the
  // temporary directory is reached through a link.
  EXPECT_EQ(*macos_directory(11, profile_),
            std::filesystem::canonical(root_ / "Contents/Resources").string());
}

// Codes 19, 22 and 23 have a location on Linux but none on macOS. Here they answer exactly like
// numbers outside the table.
TEST_F(MacOSTable, UnknownPaths) {
  for (uint16_t code : {0, 19, 22, 23, 24, 65535})
    EXPECT_EQ(resolve_directory(code, std::nullopt, lookup()).error(), "unknown path") << code;
  // Without a home folder the locations below it have no base, so they become unknown instead of
  // turning into relative paths.
  profile_.home.reset();
  EXPECT_EQ(resolve_directory(1, std::nullopt, lookup()).error(), "unknown path");
  std::filesystem::remove(root_ / "Contents/Resources");
  EXPECT_EQ(resolve_directory(11, std::nullopt, lookup()).error(), "unknown path");
}

// The value from the environment comes first, then the user's own temporary folder, and `/tmp`
// last, so this code has an answer even with an empty profile.
TEST_F(MacOSTable, TempDirectory) {
  profile_.tmpdir_env = "/custom/tmp";
  EXPECT_EQ(*macos_directory(12, profile_), "/custom/tmp");
  profile_.tmpdir_env.reset();
  profile_.user_temp.reset();
  EXPECT_EQ(*macos_directory(12, profile_), "/tmp");
}

// Paths below the resource folder are rewritten so that they cannot leave it: `..` becomes a
// folder named `_up_`, a leading slash becomes `_root_`, and `.` is dropped.
TEST_F(MacOSTable, ResourcePathsStayInside) {
  auto resources = *macos_directory(11, profile_);
  EXPECT_EQ(*resolve_directory(11, "../x", lookup()), resources + "/_up_/x");
  EXPECT_EQ(*resolve_directory(11, "/etc/./passwd", lookup()), resources + "/_root_/etc/passwd");
  // Every other directory takes the path as given: an absolute one replaces it.
  EXPECT_EQ(*resolve_directory(21, "/etc", lookup()), "/etc");
  // The join for other directories does not fold `..`, so the text reaches the caller
  // unnormalised.
  EXPECT_EQ(*resolve_directory(21, "../x", lookup()), "/Users/kei/../x");
}

// An empty HOME counts as unset, so the account's folder is used. With neither source the result
// is nullopt and not an empty string.
TEST(HomeDirectory, EnvironmentThenAccount) {
  EXPECT_EQ(home_directory("/h", "/acct"), "/h");
  EXPECT_EQ(home_directory("", "/acct"), "/acct");
  EXPECT_EQ(home_directory(std::nullopt, "/acct"), "/acct");
  EXPECT_EQ(home_directory(std::nullopt, std::nullopt), std::nullopt);
  // Reads the real account of the user who runs the test, which must have a home folder.
  EXPECT_TRUE(account_home_directory().has_value());
}

TEST(XdgUserDirs, Entries) {
  // Each entry tests one parsing rule: `$HOME` followed by a path, an absolute path that loses its
  // trailing slash, leading blanks with escaped quotes, and `$HOME` alone. A relative value is
  // invalid, and so is `$HOMEWORK`, because the variable must be followed by a slash or by the
  // end.
  std::string text =
      "# written by xdg-user-dirs-update\n"
      "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
      "XDG_MUSIC_DIR=\"/data/music/\"\n"
      "  XDG_VIDEOS_DIR=\"$HOME/My \\\"Videos\\\"\"\n"
      "XDG_PICTURES_DIR=\"relative/pics\"\n"
      "XDG_DOCUMENTS_DIR=\"$HOMEWORK\"\n"
      "XDG_PUBLICSHARE_DIR=\"$HOME\"\n";
  std::optional<std::string> home = "/home/kei";
  EXPECT_EQ(*xdg_user_dir("DESKTOP", text, home), "/home/kei/Schreibtisch");
  EXPECT_EQ(*xdg_user_dir("MUSIC", text, home), "/data/music");
  EXPECT_EQ(*xdg_user_dir("VIDEOS", text, home), "/home/kei/My \"Videos\"");
  EXPECT_EQ(*xdg_user_dir("PUBLICSHARE", text, home), "/home/kei");
  // Invalid or missing entries fall back as xdg-user-dir does.
  EXPECT_EQ(*xdg_user_dir("PICTURES", text, home), "/home/kei");
  EXPECT_EQ(*xdg_user_dir("DOCUMENTS", text, home), "/home/kei");
  EXPECT_EQ(*xdg_user_dir("TEMPLATES", text, home), "/home/kei");
  // The desktop has a fallback of its own: without a file it is the `Desktop` folder below home
  // and not home itself. With no home folder there is nothing to fall back to.
  EXPECT_EQ(*xdg_user_dir("DESKTOP", std::nullopt, home), "/home/kei/Desktop");
  EXPECT_EQ(xdg_user_dir("MUSIC", std::nullopt, std::nullopt), std::nullopt);
}

// A relative XDG_CACHE_HOME is ignored, so code 2 falls back to `.cache` below home. XDG_DATA_HOME
// is not set, so code 4 gives `.local/share`. Application folders append the identifier to those
// bases, and logs add `/logs` after it.
TEST(LinuxTable, Locations) {
  // std::less<> lets find take the string_view directly, without building a string for each
  // lookup.
  std::map<std::string, std::string, std::less<>> env{
      {"XDG_CONFIG_HOME", "/xdg/config"},
      {"XDG_CACHE_HOME", "relative/is/ignored"},
      {"XDG_RUNTIME_DIR", "/run/user/1000"},
      {"TMPDIR", "/scratch"},
  };
  LinuxProfile p;
  p.home = "/home/kei";
  // Captures env by reference, so the two erase calls further down take effect without building
  // the profile again.
  p.env = [&](std::string_view name) -> std::optional<std::string> {
    auto it = env.find(name);
    if (it == env.end()) return std::nullopt;
    return it->second;
  };
  p.user_dirs = "XDG_MUSIC_DIR=\"$HOME/Musik\"\nXDG_TEMPLATES_DIR=\"$HOME/Vorlagen\"\n";
  p.executable_folder = "/opt/tavorin/bin";
  p.identifier = "com.morivel.desktop";
  struct Case {
    uint16_t code;
    const char* location;
  };
  for (auto c : std::vector<Case>{
           {1, "/home/kei/Musik"},
           {2, "/home/kei/.cache"},
           {3, "/xdg/config"},
           {4, "/home/kei/.local/share"},
           {5, "/home/kei/.local/share"},
           {6, "/home/kei"},
           {12, "/scratch"},
           {13, "/xdg/config/com.morivel.desktop"},
           {14, "/home/kei/.local/share/com.morivel.desktop"},
           {15, "/home/kei/.local/share/com.morivel.desktop"},
           {16, "/home/kei/.cache/com.morivel.desktop"},
           {17, "/home/kei/.local/share/com.morivel.desktop/logs"},
           {18, "/home/kei/Desktop"},
           {19, "/opt/tavorin/bin"},
           {20, "/home/kei/.local/share/fonts"},
           {21, "/home/kei"},
           {22, "/run/user/1000"},
           {23, "/home/kei/Vorlagen"},
       })
    EXPECT_EQ(linux_directory(c.code, p).value_or("<none>"), c.location) << c.code;
  EXPECT_EQ(linux_directory(11, p), std::nullopt);  // no Resources folder there
  EXPECT_EQ(linux_directory(24, p), std::nullopt);
  // The runtime folder has no fallback and becomes unknown when its variable is missing, whereas
  // the temporary folder falls back to `/tmp`.
  env.erase("XDG_RUNTIME_DIR");
  env.erase("TMPDIR");
  EXPECT_EQ(linux_directory(22, p), std::nullopt);
  EXPECT_EQ(*linux_directory(12, p), "/tmp");
}

// A variable is replaced when it is the whole first component. The rest is appended with `.`
// dropped and `..` kept, so `$APPDATA/../x` becomes `/data/app/../x`. A known variable without a
// location is an error, while an unknown name is left in the text as it stands.
TEST(VariableExpansion, LeadingVariable) {
  DirectoryLookup lookup = [](uint16_t code) -> std::optional<std::string> {
    if (code == 14) return "/data/app";
    return std::nullopt;
  };
  EXPECT_EQ(*expand_path_variables("$APPDATA/./logs/a.txt", lookup), "/data/app/logs/a.txt");
  EXPECT_EQ(*expand_path_variables("$APPDATA", lookup), "/data/app");
  EXPECT_EQ(*expand_path_variables("$APPDATA/../x", lookup), "/data/app/../x");
  EXPECT_EQ(expand_path_variables("$RUNTIME/x", lookup).error(), "unknown path");
  // Not a known variable, or not first: unchanged.
  EXPECT_EQ(*expand_path_variables("$NOPE/x", lookup), "$NOPE/x");
  EXPECT_EQ(*expand_path_variables("/a/$APPDATA", lookup), "/a/$APPDATA");
  EXPECT_EQ(*expand_path_variables("./$APPDATA", lookup), "./$APPDATA");
}

// Expected values are taken from the same machine functions, since home and executable folders
// differ between machines. What is checked is that a variable and its code lead to the same place.
TEST(VariableExpansion, WithThisMachinesTable) {
  auto here = current_directories("com.morivel.desktop");
  EXPECT_EQ(*expand_path_variables("$EXE/x", here), *executable_folder() + "/x");
  EXPECT_EQ(*expand_path_variables("$APPDATA/x", here),
            *here(static_cast<uint16_t>(DirectoryCode::AppData)) + "/x");
  EXPECT_TRUE(here(14)->ends_with("/com.morivel.desktop"));
}

// Each code from 1 to 23 has a variable that leads back to it, even where a platform has no
// location for that code. The numbers just outside the range have none.
TEST(DirectoryVariables, RoundTrip) {
  for (uint16_t code = 1; code <= 23; ++code)
    EXPECT_EQ(directory_code(*directory_variable(code)), code);
  EXPECT_EQ(directory_variable(0), std::nullopt);
  EXPECT_EQ(directory_variable(24), std::nullopt);
  EXPECT_EQ(*directory_variable(11), "$RESOURCE");
}

// Through the family, as the page calls it.
class PathFamily : public ::testing::Test {
 protected:
  testing::FamilyHarness h;
  // Sends the body to the `path` family as a page request would, so the reading of arguments is
  // tested along with the function behind it.
  testing::Answer path(const std::string& command, json body) {
    return h.call("path", command, std::move(body));
  }
};

// The results match those of the direct calls above. An `ext` of null is treated as absent, so
// `file.txt` keeps its extension.
TEST_F(PathFamily, Commands) {
  EXPECT_EQ(path("normalize", {{"path", "a/./b/../c"}}).value(), "a/c");
  EXPECT_EQ(path("join", {{"paths", {"a", "/b", "c"}}}).value(), "a/b/c");
  EXPECT_EQ(path("join", {{"paths", json::array()}}).value(), ".");
  EXPECT_EQ(path("resolve", {{"paths", {"/foo/bar", "/tmp/file", "baz"}}}).value(),
            "/tmp/file/baz");
  EXPECT_EQ(path("dirname", {{"path", "file.txt"}}).value(), "");
  EXPECT_EQ(path("extname", {{"path", ".bashrc"}}).error(), "path does not have an extension");
  EXPECT_EQ(path("basename", {{"path", "dir/file.txt"}, {"ext", ".txt"}}).value(), "file");
  EXPECT_EQ(path("basename", {{"path", "dir/file.txt"}, {"ext", nullptr}}).value(), "file.txt");
  EXPECT_EQ(path("is_absolute", {{"path", "/x"}}).value(), true);
}

TEST_F(PathFamily, ResolveDirectoryOnThisMachine) {
  // Works out the expected home by the same rule as the family: HOME first, then the account. The
  // test therefore also holds where HOME is not set.
  const char* home = std::getenv("HOME");
  auto expected = home_directory(home ? std::optional<std::string>(home) : std::nullopt,
                                 account_home_directory());
  ASSERT_TRUE(expected);
  EXPECT_EQ(path("resolve_directory", {{"directory", 21}}).value(), *expected);
  EXPECT_EQ(path("resolve_directory", {{"directory", 21}, {"path", "a/b"}}).value(),
            *expected + "/a/b");
  EXPECT_EQ(path("resolve_directory", {{"directory", 19}}).value(), *executable_folder());
  // 0 and 24 fit the number type of the argument, so they get as far as the table and answer
  // `unknown path`. A number that does not fit fails earlier, as the next test shows.
  EXPECT_EQ(path("resolve_directory", {{"directory", 0}}).error(), "unknown path");
  EXPECT_EQ(path("resolve_directory", {{"directory", 24}}).error(), "unknown path");
}

TEST_F(PathFamily, ArgumentErrors) {
  EXPECT_EQ(path("normalize", json::object()).error(),
            "invalid args `path` for command `normalize`: command normalize missing required key "
            "path");
  EXPECT_EQ(path("join", {{"paths", {"a", 1}}})
                .error()
                .rfind("invalid args `paths` for command `join`: ", 0),
            0u);
  // 70000 is above 65535, the largest value of a uint16_t. It is refused while the argument is
  // read and is not cut down to 4464, which would have been looked up as a code.
  auto big = path("resolve_directory", {{"directory", 70000}});
  EXPECT_EQ(big.error().rfind("invalid args `directory` for command `resolve_directory`: ", 0), 0u)
      << big.error();
  // The first failing argument answers; `ext` is not reached.
  EXPECT_EQ(path("basename", {{"ext", 5}}).error(),
            "invalid args `path` for command `basename`: command basename missing required key "
            "path");
  // A payload of raw bytes has no keys, so the answer says that the form of the call is wrong
  // instead of reporting a missing key.
  auto bytes = h.call("path", "normalize", access::Bytes{1, 2, 3});
  EXPECT_EQ(bytes.error(),
            "invalid args `path` for command `normalize`: command normalize expected a value for "
            "key path but the IPC call used a bytes payload");
}

TEST_F(PathFamily, PathThatIsNotUtf8) {
  // Copied before setenv, which may invalidate the text behind the pointer. Afterwards `saved` is
  // used only to tell whether HOME was set at all, so that an unset variable is removed again and
  // not left empty.
  const char* saved = std::getenv("HOME");
  std::string old = saved ? saved : "";
  ::setenv("HOME", "/tmp/caf\xE9", 1);
  // The byte 0xE9 opens a three-byte sequence in UTF-8 and nothing follows it, so the home path is
  // not valid text. HOME is put back before the answer is checked.
  auto answer = path("resolve_directory", {{"directory", 21}});
  if (saved)
    ::setenv("HOME", old.c_str(), 1);
  else
    ::unsetenv("HOME");
  // The stray byte is shown as U+FFFD so that the error itself is JSON text.
  EXPECT_EQ(answer.error(), "path is not valid UTF-8: /tmp/caf\uFFFD");
  // Valid UTF-8 beyond ASCII passes through unchanged.
  EXPECT_EQ(*utf8_path("/tmp/caf\u00e9"), "/tmp/caf\u00e9");
}

// Command names are case-sensitive. A name the family does not have is reported through
// `recognised`, which keeps it apart from a known command that failed.
TEST_F(PathFamily, UnknownCommandIsNotRecognised) {
  EXPECT_FALSE(h.call("path", "Normalize", json{{"path", "a"}}).recognised);
  EXPECT_FALSE(h.call("path", "register_listener").recognised);
}

}  // namespace
}  // namespace tavorin::families
