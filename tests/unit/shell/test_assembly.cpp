// Assembly, start-up order and exit statuses, run as the real shell on the
// headless backend in a child process (the shell ends its process itself).
#include <gtest/gtest.h>

#include <cstdio>
#include <set>

#include "bridge/families/opener.h"
#include "menu/menus.h"
#include "platform/headless/headless.h"
#include "shell/main_window.h"
#include "shell/shell_app.h"
#include "support/z85.h"

using namespace tavorin;

namespace {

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
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

}  // namespace

TEST_F(Assembly, LinkOpenerIsSetUpLastThoughRegisteredFirst) {
  auto run = [] {
    auto o = headless_options([](bridge::App& app) -> Result<void> {
      bool opener_ready = app.state().try_get<bridge::LinkOpener>() != nullptr;
      std::fprintf(stderr, "ready opener=%d order=%s\n", opener_ready,
                   joined(app.family_names()).c_str());
      return fail("stop");
    });
    bridge::CommandFamily probe;
    probe.name = "probe";
    probe.setup = [](bridge::App& app, const nlohmann::json&) -> Result<void> {
      std::fprintf(stderr, "probe setup opener=%d\n",
                   app.state().try_get<bridge::LinkOpener>() != nullptr);
      return {};
    };
    o.extra_families.push_back(std::move(probe));
    shell::run(std::move(o));
  };
  EXPECT_EXIT(run(), testing::ExitedWithCode(101),
              "probe setup opener=0\n"
              "ready opener=1 order=opener,path,window,webview,app,resources,image,menu,probe,"
              "__SHELL_CHANNEL__\n");
}

TEST_F(Assembly, DefaultMenuTakesTheFirstIdsAndIsTheApplicationMenu) {
  auto run = [] {
    shell::run(headless_options([](bridge::App& app) -> Result<void> {
      auto menu = menu::menu_state(app)->registry->app_menu();
      std::string ids = menu->id;
      for (const auto& sub : menu->children) {
        ids += " " + sub->id + ":";
        for (const auto& item : sub->children) ids += item->id + ",";
      }
      auto shown = static_cast<platform::HeadlessRuntime&>(app.runtime()).application_menu();
      std::fprintf(stderr, "%s shown=%zu\n", ids.c_str(), shown ? shown->size() : 0);
      return fail("stop");
    }));
  };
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
  EXPECT_EXIT(run(), testing::ExitedWithCode(101),
              "^Failed to setup app: error encountered during setup hook: no network\n$");
}

TEST_F(Assembly, ClosingTheLastWindowExitsZeroAndQuietly) {
  auto run = [] {
    shell::run(headless_options([](bridge::App& app) -> Result<void> {
      if (auto r = shell::create_main_window(app); !r) return r;
      auto w = app.registry().window("main");
      app.runtime().post([w] { (void)w->window->close(); });
      return {};
    }));
  };
  EXPECT_EXIT(run(), testing::ExitedWithCode(0), "^$");
}

TEST_F(Assembly, ExitRequestEndsWithItsCode) {
  auto run = [] {
    shell::run(headless_options([](bridge::App& app) -> Result<void> {
      if (auto r = shell::create_main_window(app); !r) return r;
      app.request_exit(7);
      return {};
    }));
  };
  EXPECT_EXIT(run(), testing::ExitedWithCode(7), "^$");
}

TEST_F(Assembly, ContextBuildFailureReportsBothLines) {
  auto run = [] {
    shell::build_context_on_worker([]() -> Result<config::ShellContext> { return fail("boom"); });
  };
  EXPECT_EXIT(run(), testing::ExitedWithCode(101),
              "^boom\nfailed to create the generated shell context\n$");
}

TEST(StartUp, ContextWorkerHasAnEightMebibyteStackAndAShortenedOsName) {
  size_t stack = 0;
  std::string name;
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
  EXPECT_GE(stack, 0x800000u);
  EXPECT_EQ(name, "generated shell");
  EXPECT_EQ(std::string(shell::kContextThreadName).size(), 32u);
}

TEST(StartUp, InvokeKeysAreTwentyZ85CharactersAndDifferPerRun) {
  std::set<std::string> keys;
  for (int i = 0; i < 16; ++i) {
    auto k = shell::make_invoke_key();
    ASSERT_TRUE(k.has_value());
    ASSERT_EQ(k->size(), 20u);
    auto bytes = z85_decode(*k);
    ASSERT_TRUE(bytes.has_value()) << *k;
    EXPECT_EQ(bytes->size(), 16u);
    keys.insert(*k);
  }
  EXPECT_EQ(keys.size(), 16u);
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
  for (const char* s : {"HTTP", "file", "ftp", "about", "blob", "data", "javascript", "sms", ""})
    EXPECT_FALSE(shell::is_handed_off_scheme(s)) << s;
}

TEST_F(Assembly, AnExceptionEscapingTheLoopIsFatalWith101) {
  auto run = [] {
    shell::run(headless_options([](bridge::App& app) -> Result<void> {
      if (auto r = shell::create_main_window(app); !r) return r;
      app.runtime().post([] { throw std::runtime_error("registry lost its record"); });
      return {};
    }));
  };
  EXPECT_EXIT(run(), testing::ExitedWithCode(101),
              "^an unexpected error occurred: registry lost its record\n$");
}
