#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "families/opener.h"

using namespace tavorin;
using families::LauncherProfile;

TEST(LauncherCommand, MacOsLinesKeepTheDoubleDash) {
  EXPECT_EQ(families::launcher_command(LauncherProfile::MacOS, "https://example.com/a?b#c"),
            (std::vector<std::string>{"/usr/bin/open", "--", "https://example.com/a?b#c"}));
  EXPECT_EQ(families::launcher_command(LauncherProfile::MacOS, "-rf", std::string("Safari")),
            (std::vector<std::string>{"/usr/bin/open", "-a", "Safari", "--", "-rf"}));
}

TEST(LauncherCommand, LinuxLinesUseXdgOpenAndGtkLaunch) {
  EXPECT_EQ(families::launcher_command(LauncherProfile::Linux, "mailto:a@b.c"),
            (std::vector<std::string>{"xdg-open", "mailto:a@b.c"}));
  EXPECT_EQ(families::launcher_command(LauncherProfile::Linux, "/tmp/x", std::string("firefox")),
            (std::vector<std::string>{"gtk-launch", "firefox", "/tmp/x"}));
  // Neither takes "--": a target that looks like an option is named as the
  // relative path it is.
  EXPECT_EQ(families::launcher_command(LauncherProfile::Linux, "--version"),
            (std::vector<std::string>{"xdg-open", "./--version"}));
  EXPECT_EQ(families::launcher_command(LauncherProfile::Linux, "-x", std::string("gedit")),
            (std::vector<std::string>{"gtk-launch", "gedit", "./-x"}));
}

TEST(LauncherCommand, FailureTextNamesCommandLineAndStatus) {
  EXPECT_EQ(families::launcher_failure({"/usr/bin/open", "--", "tel:123"}, 1),
            "Launcher /usr/bin/open -- tel:123 failed with 1");
}

// The real launcher path, with a stand-in xdg-open on PATH.
class LinkOpenerRun : public testing::Test {
 protected:
  // The process id in the directory name keeps test processes that run side by side apart. The
  // directory goes in front of the old PATH instead of replacing it, because the scripts still
  // need tools such as `touch`.
  void SetUp() override {
    dir_ =
        std::filesystem::temp_directory_path() / ("tavorin-opener-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    // Copied into a string, since the pointer from getenv may not survive the setenv that follows.
    old_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (dir_.string() + ":" + old_path_).c_str(), 1);
  }
  void TearDown() override {
    setenv("PATH", old_path_.c_str(), 1);
    std::filesystem::remove_all(dir_);
  }
  void launcher(const std::string& body) {
    auto p = dir_ / "xdg-open";
    // The stream is a temporary, so the script is written and closed by the end of this statement.
    // A script still open for writing could fail to start.
    std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
    std::filesystem::permissions(p, std::filesystem::perms::owner_all);
  }
  std::filesystem::path dir_;
  std::string old_path_;
};

TEST_F(LinkOpenerRun, ZeroStatusIsSuccessAndTheTargetArrivesWhole) {
  launcher("printf '%s' \"$1\" > " + (dir_ / "got").string());
  families::LinkOpener opener;
  ASSERT_TRUE(opener.open("https://example.com/p q?x=1#f").has_value());
  std::ifstream in(dir_ / "got");
  std::string got((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(got, "https://example.com/p q?x=1#f");
}

TEST_F(LinkOpenerRun, NonZeroStatusIsAnErrorWithTheCommandLine) {
  launcher("exit 4");
  auto r = families::LinkOpener().open("tel:+123");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "Launcher xdg-open tel:+123 failed with 4");
}

TEST_F(LinkOpenerRun, ATargetWithANulIsNeverCutShort) {
  launcher("touch " + (dir_ / "ran").string());
  auto r = families::LinkOpener().open(std::string("https://example.com/\0evil", 25));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "Invalid argument");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "ran"));
}

TEST_F(LinkOpenerRun, AnApplicationNameThatReadsAsAnOptionIsNeverRun) {
  auto p = dir_ / "gtk-launch";
  std::ofstream(p) << "#!/bin/sh\ntouch " << (dir_ / "ran").string() << "\n";
  std::filesystem::permissions(p, std::filesystem::perms::owner_all);
  auto r = families::LinkOpener().open_with("/tmp/x", "--help");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "no application can be named `--help`: it reads as an option");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "ran"));
}

TEST_F(LinkOpenerRun, MissingLauncherCarriesTheSystemDescription) {
  setenv("PATH", dir_.c_str(), 1);  // holds no xdg-open
  auto r = families::LinkOpener().open("https://example.com/");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "No such file or directory");
}

#include <chrono>
#include <memory>
#include <thread>

#include "platform/headless/headless.h"
#include "shell/main_window.h"

namespace {
// The hand-off runs off the main thread; wait for the launcher's record.
std::string wait_for_file(const std::filesystem::path& p) {
  for (int i = 0; i < 500 && !std::filesystem::exists(p); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::ifstream in(p);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The same, until the record reads `expected` or `tries` waits of 10 ms
// have gone; answers what it read last.
std::string wait_for_text(const std::filesystem::path& p, const std::string& expected, int tries) {
  std::string got;
  for (int i = 0; i < tries && got != expected; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(p);
    got.assign(std::istreambuf_iterator<char>(in), {});
  }
  return got;
}

// An application with the link opener, as the shell sets it up.
std::unique_ptr<bridge::App> app_with_opener() {
  auto context = config::build_shell_context();
  if (!context) {
    ADD_FAILURE() << context.error();
    return nullptr;
  }
  auto app = std::make_unique<bridge::App>(
      std::make_shared<const config::ShellContext>(std::move(*context)),
      platform::headless::create_headless_runtime(), "key");
  app->state().put(std::make_shared<families::LinkOpener>());
  return app;
}
}  // namespace

TEST_F(LinkOpenerRun, NewWindowRequestsAreDeniedAndWebMailTelHandedOffNormalised) {
  launcher("printf '%s\\n' \"$1\" >> " + (dir_ / "got").string() + "; touch " +
           (dir_ / "done").string());
  auto owned = app_with_opener();
  ASSERT_TRUE(owned);
  bridge::App& app = *owned;

  // Nothing is handed off for these; all answer Deny.
  for (const char* u : {"sms:123", "file:///etc/passwd", "ftp://x.test/", "javascript:alert(1)"})
    EXPECT_EQ(shell::handle_new_window(app, u), platform::NewWindowDecision::Deny) << u;
  EXPECT_EQ(shell::handle_new_window(app, "HTTP://Example.COM/a b?q=1#f"),
            platform::NewWindowDecision::Deny);
  EXPECT_EQ(wait_for_file(dir_ / "done"), "");
  EXPECT_EQ(wait_for_file(dir_ / "got"), "http://example.com/a%20b?q=1#f\n");
}

// With no desktop to hand over to, xdg-open runs the handler itself and ends
// only with it: a browser the user keeps open. The next link is not held up
// behind it, and the launch counts as done.
TEST_F(LinkOpenerRun, ALauncherThatRunsOnWithItsHandlerHoldsUpNoOtherLink) {
  const std::string d = dir_.string();
  launcher("printf '%s\\n' \"$1\" >> " + d + "/got\n" + "while [ ! -e " + d +
           "/stop ]; do sleep 0.05; done");
  auto owned = app_with_opener();
  ASSERT_TRUE(owned);
  bridge::App& app = *owned;
  ASSERT_TRUE(shell::hand_off_link(app, "https://example.com/a"));
  ASSERT_TRUE(shell::hand_off_link(app, "https://example.com/b"));
  const std::string both = "https://example.com/a\nhttps://example.com/b\n";
  EXPECT_EQ(wait_for_text(dir_ / "got", both, 1500), both);
  EXPECT_TRUE(families::LinkOpener().open("mailto:a@example.com").has_value());
  std::ofstream(dir_ / "stop").close();
}

// A page that asks for windows in a loop: the launchers run one at a time,
// and what it asks for while 8 wait is dropped.
TEST_F(LinkOpenerRun, HandOffsRunOneAtATimeAndAFloodIsCut) {
  const std::string d = dir_.string();
  launcher("while [ ! -e " + d + "/go ]; do sleep 0.01; done\n" +  //
           "mkdir " + d + "/running || echo overlap >> " + d + "/overlap\n" +
           "printf '%s\\n' \"$1\" >> " + d + "/got\n" +  //
           "rmdir " + d + "/running");
  auto owned = app_with_opener();
  ASSERT_TRUE(owned);
  bridge::App& app = *owned;
  std::string expected;
  int accepted = 0;
  for (int i = 0; i < 40; ++i) {
    const std::string u = "https://example.com/" + std::to_string(i);
    if (shell::hand_off_link(app, u)) {
      ++accepted;
      expected += u + "\n";
    }
  }
  // The one the thread has taken already, if any, and 8 waiting.
  EXPECT_GE(accepted, 8);
  EXPECT_LE(accepted, 9);
  std::ofstream(dir_ / "go").close();
  EXPECT_EQ(wait_for_text(dir_ / "got", expected, 1000), expected);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "overlap"));
  // Once they have run, the next is taken again.
  std::filesystem::remove(dir_ / "got");
  for (int i = 0; i < 200 && !shell::hand_off_link(app, "https://example.com/next"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(wait_for_file(dir_ / "got"), "https://example.com/next\n");
}
