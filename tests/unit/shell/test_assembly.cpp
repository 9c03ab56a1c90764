// Assembly, start-up order and exit statuses, run as the real shell on the
// headless backend in a child process (the shell ends its process itself).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>

#include "families/menu/menus.h"
#include "families/opener.h"
#include "platform/headless/headless.h"
#include "shell/main_window.h"
#include "shell/shell_app.h"
#include "support/z85.h"

using namespace tavorin;

namespace {

// Replaces the runtime factory with the headless one and installs the hook as the setup step. The
// hook receives an assembled App, so a test can inspect it there or post work for the loop to run
// later.
shell::RunOptions headless_options(shell::SetupHook hook) {
  shell::RunOptions o;
  o.runtime = [](const platform::RuntimeOptions& ro) -> Result<std::unique_ptr<platform::Runtime>> {
    return platform::headless::create_headless_runtime(ro);
  };
  o.setup = std::move(hook);
  return o;
}

std::string joined(const std::vector<std::string>& v) {
  std::string s;
  for (const auto& x : v) s += (s.empty() ? "" : ",") + x;
  return s;
}

class Assembly : public testing::Test {
 protected:
  // In this style the child of each EXPECT_EXIT is a fresh start of the test binary that runs the
  // test again up to that statement, instead of a bare fork of a process that may already have
  // threads.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

}  // namespace

// The opener stands first in the family order, yet its state is missing while the probe is set up
// and present when the setup hook runs. Registration order and setup order are therefore separate
// things.
TEST_F(Assembly, LinkOpenerIsSetUpLastThoughRegisteredFirst) {
  auto run = [] {
    auto o = headless_options([](bridge::App& app) -> Result<void> {
      bool opener_ready = app.state().try_get<families::LinkOpener>() != nullptr;
      std::fprintf(stderr, "ready opener=%d order=%s\n", opener_ready,
                   joined(app.family_names()).c_str());
      // Failing the hook ends the child with status 101 as soon as the line is printed, so no
      // window or loop is needed to finish the run.
      return fail("stop");
    });
    bridge::CommandFamily probe;
    probe.name = "probe";
    probe.setup = [](bridge::App& app, const nlohmann::json&) -> Result<void> {
      std::fprintf(stderr, "probe setup opener=%d\n",
                   app.state().try_get<families::LinkOpener>() != nullptr);
      return {};
    };
    o.extra_families.push_back(std::move(probe));
    shell::run(std::move(o));
  };
  // The pattern has no anchors and may match anywhere in standard error, so the failure text
  // printed after it does not matter. The probe is listed behind the built-in families but ahead
  // of __SHELL_CHANNEL__.
  EXPECT_EXIT(
      run(), testing::ExitedWithCode(101),
      "probe setup opener=0\n"
      "ready opener=1 order=opener,path,event,window,webview,app,resources,image,menu,probe,"
      "__SHELL_CHANNEL__\n");
}

TEST_F(Assembly, DefaultMenuTakesTheFirstIdsAndIsTheApplicationMenu) {
  auto run = [] {
    shell::run(headless_options([](bridge::App& app) -> Result<void> {
      // Walks two levels, the submenus and their items, and prints each submenu's id ahead of its
      // items' ids.
      auto menu = families::menu::menu_state(app)->registry->app_menu();
      std::string ids = menu->id;
      for (const auto& sub : menu->children) {
        ids += " " + sub->id + ":";
        for (const auto& item : sub->children) ids += item->id + ",";
      }
      // The cast holds because headless_options installed the factory that made this runtime.
      auto shown = static_cast<platform::HeadlessRuntime&>(app.runtime()).application_menu();
      std::fprintf(stderr, "%s shown=%zu\n", ids.c_str(), shown ? shown->size() : 0);
      return fail("stop");
    }));
  };
  // A numbered submenu takes its id after its items: 4 to 11 are items and 12 is their submenu, 15
  // to 21 are items and 22 is theirs. The menu itself comes last with 25. The two submenus with
  // fixed names use up no number, and shown=6 counts all six submenus.
  EXPECT_EXIT(run(), testing::ExitedWithCode(101),
              "^25 12:4,5,6,7,8,9,10,11, 14:13, 22:15,16,17,18,19,20,21, 24:23, "
              "__shell_window_menu__:0,1,2,3, __shell_help_menu__: shown=6\n");
}

TEST_F(Assembly, SetupHookFailureIsFatalWithItsText) {
  auto run = [] {
    shell::run(headless_options([](bridge::App& app) -> Result<void> {
      // A window the hook made before failing does not stay.
      (void)shell::create_main_window(app);
      return fail("no network");
    }));
  };
  // Anchored at both ends, the pattern covers the whole of standard error, so any further line
  // from the shell would fail the test.
  EXPECT_EXIT(run(), testing::ExitedWithCode(101),
              "^Failed to setup app: error encountered during setup hook: no network\n$");
}

TEST_F(Assembly, ClosingTheLastWindowExitsZeroAndQuietly) {
  auto run = [] {
    shell::run(headless_options([](bridge::App& app) -> Result<void> {
      // Passing the failure on makes it a setup failure with status 101, which cannot be mistaken
      // for the expected 0.
      if (auto r = shell::create_main_window(app); !r) return r;
      auto w = app.registry().window("main");
      // Posted rather than called here, so that the close happens in the running loop, after setup
      // has succeeded.
      app.runtime().post([w] { (void)w->window->close(); });
      return {};
    }));
  };
  EXPECT_EXIT(run(), testing::ExitedWithCode(0), "^$");
}

TEST_F(Assembly, FamiliesHearTheReadyWindowAndExitEventsInOrder) {
  auto run = [] {
    auto o = headless_options([](bridge::App& app) -> Result<void> {
      if (auto r = shell::create_main_window(app); !r) return r;
      auto w = app.registry().window("main");
      app.runtime().post([w] { (void)w->window->close(); });
      return {};
    });
    bridge::CommandFamily probe;
    probe.name = "probe";
    // Window events carry a name and a window label and print both; Ready and Exit print a bare
    // word. Other kinds are ignored, so they cannot disturb the exact output expected below.
    probe.on_event = [](bridge::App&, const bridge::RunEvent& e) {
      using K = bridge::RunEvent::Kind;
      if (e.kind == K::Window) std::fprintf(stderr, "%s %s\n", e.name.c_str(), e.label.c_str());
      if (e.kind == K::Ready) std::fprintf(stderr, "ready\n");
      if (e.kind == K::Exit) std::fprintf(stderr, "exit\n");
    };
    o.extra_families.push_back(std::move(probe));
    shell::run(std::move(o));
  };
  // The created events come before ready because the setup hook makes the window. The posted close
  // runs in the loop, so its two events follow ready, and exit comes once the window is destroyed.
  EXPECT_EXIT(run(), testing::ExitedWithCode(0),
              "^shell://window-created main\nshell://webview-created main\nready\n"
              "shell://close-requested main\nshell://destroyed main\nexit\n$");
}

// A page listening for the close request as its window keeps it open; one
// listening as "Any" does not.
TEST_F(Assembly, CloseRequestsListenedForAsTheWindowKeepItOpen) {
  auto run = [](bridge::EventRecipient listener) {
    shell::run(headless_options([listener](bridge::App& app) -> Result<void> {
      if (auto r = shell::create_main_window(app); !r) return r;
      // Registers the listener directly with the event system under a fresh id, standing in for a
      // page script that subscribes.
      app.events().add_page_listener("main", "shell://close-requested", listener,
                                     app.events().next_id());
      // The window system delivers the close request later, from the loop.
      (void)app.registry().window("main")->window->close();
      // With the window kept open nothing else would end the loop, so this task reports the window
      // and asks for status 3. Where the window does close, the process must end with 0 before
      // this task prints.
      app.runtime().post([&app] {
        std::fprintf(stderr, "open=%d\n", app.registry().window("main") != nullptr);
        app.request_exit(3);
      });
      return {};
    }));
  };
  using K = bridge::EventRecipient::Kind;
  EXPECT_EXIT(run(bridge::EventRecipient::labelled(K::Window, "main")), testing::ExitedWithCode(3),
              "^open=1\n$");
  EXPECT_EXIT(run(bridge::EventRecipient::labelled(K::WebviewWindow, "main")),
              testing::ExitedWithCode(3), "^open=1\n$");
  EXPECT_EXIT(run(bridge::EventRecipient::any()), testing::ExitedWithCode(0), "^$");
  // Same label as in the first two runs, but the window closes: the recipient's kind decides, not
  // the label alone.
  EXPECT_EXIT(run(bridge::EventRecipient::labelled(K::AnyLabel, "main")),
              testing::ExitedWithCode(0), "^$");
}

TEST_F(Assembly, ExitRequestEndsWithItsCode) {
  auto run = [] {
    shell::run(headless_options([](bridge::App& app) -> Result<void> {
      if (auto r = shell::create_main_window(app); !r) return r;
      // Asked for during setup, with a window open. The request must outlast the hook's successful
      // return, and the open window must not hold it up.
      app.request_exit(7);
      return {};
    }));
  };
  EXPECT_EXIT(run(), testing::ExitedWithCode(7), "^$");
}

TEST_F(Assembly, ContextBuildFailureReportsBothLines) {
  auto run = [] {
    // The builder's own text is printed first, then a fixed line. The process ends inside this
    // call, so there is no result to look at.
    shell::build_context_on_worker([]() -> Result<config::ShellContext> { return fail("boom"); });
  };
  EXPECT_EXIT(run(), testing::ExitedWithCode(101),
              "^boom\nfailed to create the generated shell context\n$");
}

TEST(StartUp, ContextWorkerHasAnEightMebibyteStackAndAShortenedOsName) {
  size_t stack = 0;
  std::string name;
  // The lambda runs on the worker, so pthread_self() names that thread. It writes to locals of the
  // test, which are read only after the call has returned with the worker's result.
  shell::build_context_on_worker([&]() -> Result<config::ShellContext> {
    pthread_attr_t attr;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
    char buf[32] = {};
    pthread_getname_np(pthread_self(), buf, sizeof buf);
    name = buf;
    return config::build_shell_context();
  });
  // 0x800000 is 8 x 1024 x 1024 bytes. The check is a lower bound, since the system may report
  // more than was asked for.
  EXPECT_GE(stack, 0x800000u);
  // Linux keeps at most 15 characters of a thread name and refuses longer ones, so the
  // 32-character name has to be cut before it is set. "generated shell" is exactly 15.
  EXPECT_EQ(name, "generated shell");
  EXPECT_EQ(std::string(shell::kContextThreadName).size(), 32u);
}

TEST(StartUp, InvokeKeysAreTwentyZ85CharactersAndDifferPerRun) {
  std::set<std::string> keys;
  for (int i = 0; i < 16; ++i) {
    auto k = shell::make_invoke_key();
    ASSERT_TRUE(k.has_value());
    ASSERT_EQ(k->size(), 20u);
    // Z85 writes 4 bytes as 5 characters, so 20 characters must decode to 16 bytes.
    auto bytes = z85_decode(*k);
    ASSERT_TRUE(bytes.has_value()) << *k;
    EXPECT_EQ(bytes->size(), 16u);
    keys.insert(*k);
  }
  // The set drops repeats, so 16 entries mean that no two keys were equal.
  EXPECT_EQ(keys.size(), 16u);
}

// WebKit's defaults (a "webkitgtk" folder shared by every WebKitGTK program)
// or the home folder itself would mix the site's data with others'.
TEST(StartUp, WebsiteDataLivesInTheApplicationsOwnFolders) {
  struct Case {
    const char* data_home;  // nullptr: unset
    const char* cache_home;
    std::string data, cache;
  };
  const std::string id = std::string("/") + TAVORIN_APP_ID;
  const Case cases[] = {
      {"/srv/d", "/srv/c", "/srv/d" + id, "/srv/c" + id},
      {nullptr, nullptr, "/home/u/.local/share" + id, "/home/u/.cache" + id},
      // Relative or empty settings are invalid and ignored, as XDG says.
      {"share", "", "/home/u/.local/share" + id, "/home/u/.cache" + id},
  };
  const char* names[] = {"HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"};
  std::vector<std::optional<std::string>> saved;
  // Copies the values, because the pointers from getenv may not survive the setenv calls below.
  // Unset stays distinct from empty, so the restore can tell them apart.
  for (const char* n : names)
    saved.push_back(std::getenv(n) ? std::optional<std::string>(std::getenv(n)) : std::nullopt);
  auto set = [](const char* name, const char* value) {
    value ? ::setenv(name, value, 1) : ::unsetenv(name);
  };
  // Built and checked before the environment changes, so a failed assertion leaves no altered
  // variables behind. One context serves all rows; the folders follow the environment at the time
  // of each runtime_options call.
  auto context = config::build_shell_context();
  ASSERT_TRUE(context.has_value());
  for (const auto& c : cases) {
    set("HOME", "/home/u");
    set("XDG_DATA_HOME", c.data_home);
    set("XDG_CACHE_HOME", c.cache_home);
    auto o = shell::runtime_options(*context);
    EXPECT_EQ(o.data_dir, c.data) << (c.data_home ? c.data_home : "unset");
    EXPECT_EQ(o.cache_dir, c.cache) << (c.cache_home ? c.cache_home : "unset");
  }
  // Puts the environment back for later tests in this process. The loop above uses EXPECT, not
  // ASSERT, so a mismatch there still reaches this line.
  for (size_t i = 0; i < saved.size(); ++i) set(names[i], saved[i] ? saved[i]->c_str() : nullptr);
}

TEST(MainWindow, SpecMatchesTheProductsWindow) {
  auto spec = shell::main_window_spec();
  EXPECT_EQ(spec.label, "main");
  EXPECT_EQ(spec.title, "Tavorin");
  EXPECT_EQ(spec.inner_size.width, 1280.0);
  EXPECT_EQ(spec.inner_size.height, 800.0);
  EXPECT_EQ(spec.min_inner_size.width, 800.0);
  EXPECT_EQ(spec.min_inner_size.height, 600.0);
  EXPECT_FALSE(spec.max_inner_size.has_value());
  EXPECT_EQ(spec.url, config::build_settings().base_url);
}

TEST(MainWindow, OnlyWebMailAndTelephoneSchemesAreHandedOff) {
  for (const char* s : {"http", "https", "mailto", "tel"})
    EXPECT_TRUE(shell::is_handed_off_scheme(s));
  // The match is case-sensitive: HTTP is turned down, so callers must pass the scheme in lower
  // case.
  for (const char* s : {"HTTP", "file", "ftp", "about", "blob", "data", "javascript", "sms", ""})
    EXPECT_FALSE(shell::is_handed_off_scheme(s)) << s;
}

TEST_F(Assembly, AnExceptionEscapingTheLoopIsFatalWith101) {
  auto run = [] {
    shell::run(headless_options([](bridge::App& app) -> Result<void> {
      if (auto r = shell::create_main_window(app); !r) return r;
      // Thrown from a posted task, so it leaves through the loop and not through the setup hook's
      // Result. It gets its own message but the same status, 101.
      app.runtime().post([] { throw std::runtime_error("registry lost its record"); });
      return {};
    }));
  };
  EXPECT_EXIT(run(), testing::ExitedWithCode(101),
              "^an unexpected error occurred: registry lost its record\n$");
}
