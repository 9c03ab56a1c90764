// --help and --version: answered before anything of the window system exists.
#include <gtest/gtest.h>

#include <cstdio>

#include "shell/command_line.h"
#include "shell/shell_app.h"

using namespace tavorin;

namespace {

// The context is built once, on the first call, and lives in a function-local static, so the
// returned reference stays valid for the whole run. A context that cannot be built aborts the
// process, because ASSERT macros cannot be used in a function that returns a value.
const config::AppIdentity& identity() {
  static const config::ShellContext context = [] {
    auto c = config::build_shell_context();
    if (!c) std::abort();
    return std::move(*c);
  }();
  return context.identity;
}

// Puts the program name in front, as in argv, so the cases list only what the user would type
// after it.
std::optional<shell::CommandLineAnswer> answer(std::vector<std::string> args) {
  args.insert(args.begin(), "tavorin");
  return shell::answer_command_line(args, identity());
}

TEST(CommandLine, VersionNamesTheProductAndItsVersion) {
  auto a = answer({"--version"});
  ASSERT_TRUE(a);
  EXPECT_EQ(a->text, "Tavorin " TAVORIN_VERSION "\n");
  EXPECT_EQ(a->status, 0);
}

TEST(CommandLine, HelpSaysWhatTheProgramIsAndNamesBothOptions) {
  auto a = answer({"--help"});
  ASSERT_TRUE(a);
  EXPECT_EQ(a->status, 0);
  EXPECT_EQ(a->text.rfind("Usage: tavorin [--help | --version]\n", 0), 0u) << a->text;
  EXPECT_NE(a->text.find("booking-management application"), std::string::npos);
  EXPECT_NE(a->text.find("\n  --help "), std::string::npos);
  EXPECT_NE(a->text.find("\n  --version "), std::string::npos);
  EXPECT_EQ(a->text.back(), '\n');
}

TEST(CommandLine, TheFirstOptionDecidesAndEverythingElseStartsTheApplication) {
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> first_line;  // none: the application starts
  };
  // Only an exact `--version` or `--help` is answered, and the first of them wins. A plain word
  // such as `x` is passed over, while `--` ends the search, so `-- --version` starts the
  // application.
  const Case cases[] = {
      {{}, std::nullopt},
      {{"https://example.com/"}, std::nullopt},
      {{"-v"}, std::nullopt},
      {{"-h"}, std::nullopt},
      {{"--versions"}, std::nullopt},
      {{"--version=1"}, std::nullopt},
      {{"--", "--version"}, std::nullopt},
      {{"x", "--version"}, "Tavorin " TAVORIN_VERSION},
      {{"--version", "--help"}, "Tavorin " TAVORIN_VERSION},
      {{"--help", "--version"}, "Usage: tavorin [--help | --version]"},
  };
  for (const auto& c : cases) {
    auto a = answer(c.args);
    std::string shown;
    for (const auto& arg : c.args) shown += arg + " ";
    // Has to be an ASSERT: once both sides agree, a set answer means first_line is set too and can
    // be dereferenced below.
    ASSERT_EQ(a.has_value(), c.first_line.has_value()) << shown;
    if (a) {
      EXPECT_EQ(a->text.substr(0, a->text.find('\n')), *c.first_line) << shown;
    }
  }
}

// The answer comes before the native runtime is made: nothing of the window
// system, the display or the running instance is needed.
TEST(CommandLine, RunAnswersAndExitsBeforeTheRuntimeExists) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const char* option : {"--version", "--help"}) {
    auto run = [option] {
      shell::RunOptions o;
      o.args = {"tavorin", option};
      // A factory that is reached writes to stderr, and the `^$` pattern below then fails, since a
      // death test matches the child's stderr.
      o.runtime =
          [](const platform::RuntimeOptions&) -> Result<std::unique_ptr<platform::Runtime>> {
        std::fprintf(stderr, "runtime made\n");
        return fail("no runtime here");
      };
      shell::run(std::move(o));
    };
    EXPECT_EXIT(run(), testing::ExitedWithCode(0), "^$") << option;
  }
}

}  // namespace
