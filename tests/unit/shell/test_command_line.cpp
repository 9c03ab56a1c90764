// --help and --version: answered before anything of the window system exists.
#include <gtest/gtest.h>

#include <cstdio>

#include "shell/command_line.h"
#include "shell/shell_app.h"

using namespace tavorin;

namespace {

// Returns a reference into a static context, built on first use and kept until the process ends. A
// failed build aborts, as a helper with a return value cannot use the fatal assertions.
const config::AppIdentity& identity() {
  static const config::ShellContext context = [] {
    auto c = config::build_shell_context();
    if (!c) std::abort();
    return std::move(*c);
  }();
  return context.identity;
}

std::optional<shell::CommandLineAnswer> answer(std::vector<std::string> args) {
  // Puts the program name in front, as in argv, so the tests list only what follows it.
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
  // rfind with position 0 looks only at the start of the text, so this is a "begins with" check.
  EXPECT_EQ(a->text.rfind("Usage: tavorin [-h | --help | --version]\n", 0), 0u) << a->text;
  EXPECT_NE(a->text.find("booking-management application"), std::string::npos);
  // The leading newline and trailing space require the option to start a line of its own and to be
  // followed by its description.
  EXPECT_NE(a->text.find("\n  -h, --help "), std::string::npos);
  EXPECT_NE(a->text.find("\n  --version "), std::string::npos);
  EXPECT_EQ(a->text.back(), '\n');
}

TEST(CommandLine, TheFirstOptionDecidesAndEverythingElseStartsTheApplication) {
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> first_line;  // none: the application starts
  };
  // Options must match whole: -hv, --h and --version=1 all start the application. A bare -- ends
  // the search, so a --version behind it does not count. Unknown arguments are passed over, so -h
  // after --display :3 is still found, and of two known options the earlier one answers.
  const Case cases[] = {
      {{}, std::nullopt},
      {{"https://example.com/"}, std::nullopt},
      {{"-v"}, std::nullopt},
      {{"-hv"}, std::nullopt},
      {{"-H"}, std::nullopt},
      {{"--h"}, std::nullopt},
      {{"--versions"}, std::nullopt},
      {{"--version=1"}, std::nullopt},
      {{"--", "--version"}, std::nullopt},
      {{"--", "-h"}, std::nullopt},
      // The toolkit's options are not ours.
      {{"--display", ":3"}, std::nullopt},
      {{"--gtk-debug=all"}, std::nullopt},
      {{"x", "--version"}, "Tavorin " TAVORIN_VERSION},
      {{"--version", "--help"}, "Tavorin " TAVORIN_VERSION},
      {{"--help", "--version"}, "Usage: tavorin [-h | --help | --version]"},
      {{"-h"}, "Usage: tavorin [-h | --help | --version]"},
      {{"--display", ":3", "-h"}, "Usage: tavorin [-h | --help | --version]"},
      {{"-h", "--version"}, "Usage: tavorin [-h | --help | --version]"},
  };
  for (const auto& c : cases) {
    auto a = answer(c.args);
    std::string shown;
    for (const auto& arg : c.args) shown += arg + " ";
    // Fatal, so that first_line is known to hold a value wherever an answer exists and is compared
    // below.
    ASSERT_EQ(a.has_value(), c.first_line.has_value()) << shown;
    if (a) {
      EXPECT_EQ(a->text.substr(0, a->text.find('\n')), *c.first_line) << shown;
    }
  }
}

// An answer that cannot be written whole ends with status 1 and one line on
// standard error, whatever the answer's own status was.
TEST(CommandLine, AnAnswerThatCannotBeWrittenEndsWithStatusOne) {
  const shell::CommandLineAnswer answer{"Tavorin " TAVORIN_VERSION "\n", 0};
  struct Case {
    const char* sink;
    const char* mode;
    const char* line;  // on standard error; null: none, the text is written
  };
  // /dev/full accepts the open but fails when data reaches it. A text this short can sit in the
  // stream's buffer, so the failure may show only on a flush, which has to happen before the
  // status is settled. /dev/null opened for reading fails as a stream that cannot be written.
  const Case cases[] = {
      {"/dev/full", "w", "cannot write to standard output: No space left on device\n"},
      {"/dev/null", "r", "cannot write to standard output: Bad file descriptor\n"},
      {nullptr, nullptr, nullptr},  // a file that takes the text
  };
  for (const auto& c : cases) {
    std::FILE* out = c.sink ? std::fopen(c.sink, c.mode) : std::tmpfile();
    std::FILE* err = std::tmpfile();
    ASSERT_TRUE(out && err);
    const int status = shell::deliver_answer(answer, out, err);
    // Rewinds first, because the stream stands at the end of what was just written. The character
    // is kept as an int so that EOF stays distinct from every byte.
    auto read = [](std::FILE* f) {
      std::rewind(f);
      std::string text;
      for (int ch; (ch = std::fgetc(f)) != EOF;) text += char(ch);
      return text;
    };
    if (c.line) {
      EXPECT_EQ(status, 1) << c.sink;
      EXPECT_EQ(read(err), c.line) << c.sink;
    } else {
      EXPECT_EQ(status, 0);
      EXPECT_EQ(read(err), "");
      EXPECT_EQ(read(out), answer.text);
    }
    std::fclose(out);
    std::fclose(err);
  }
}

// The answer comes before the native runtime is made: nothing of the window
// system, the display or the running instance is needed.
TEST(CommandLine, RunAnswersAndExitsBeforeTheRuntimeExists) {
  // These tests use no fixture, so the death test style is set here.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const char* option : {"--version", "--help", "-h"}) {
    auto run = [option] {
      shell::RunOptions o;
      o.args = {"tavorin", option};
      // A factory that reports being called: if the shell got as far as making the runtime, this
      // line would appear on standard error and break the empty match below.
      o.runtime =
          [](const platform::RuntimeOptions&) -> Result<std::unique_ptr<platform::Runtime>> {
        std::fprintf(stderr, "runtime made\n");
        return fail("no runtime here");
      };
      shell::run(std::move(o));
    };
    // EXPECT_EXIT matches standard error alone, so the answer itself, written to standard output,
    // is not compared here.
    EXPECT_EXIT(run(), testing::ExitedWithCode(0), "^$") << option;
  }
}

}  // namespace
