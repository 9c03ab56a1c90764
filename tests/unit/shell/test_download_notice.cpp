// Refused downloads as the window tells of them, and the links the page's own
// window hands to the desktop: the shown file name, the bar's life on the
// headless backend, and the main window's wiring with a stand-in launcher.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "families/opener.h"
#include "platform/headless/headless.h"
#include "shell/download_notice.h"
#include "shell/main_window.h"

using namespace tavorin;
using namespace std::chrono_literals;
using platform::NoticePlace;
using platform::RefusedDownload;

namespace {

RefusedDownload download(std::string url, std::string name, std::string method = "GET") {
  return RefusedDownload{std::move(url), std::move(method), std::move(name)};
}

}  // namespace

TEST(ShownFileName, KeepsNamesReadableAndHarmless) {
  const std::string a100(100, 'a');
  const std::string e70 = [] {
    std::string s;
    for (int i = 0; i < 70; ++i) s += "\xC3\xA9";  // é
    return s;
  }();
  struct Case {
    std::string suggested, shown;
  };
  const std::vector<Case> cases = {
      {"invoice-1042.pdf", "invoice-1042.pdf"},
      {"Zo\xC3\xAB \xE2\x80\x93 bookings.csv", "Zo\xC3\xAB \xE2\x80\x93 bookings.csv"},
      // None, or nothing that shows.
      {"", "The file"},
      {"   ", "The file"},
      {"\x07\x1b\x7f", "The file"},
      {"\xC2\x85", "The file"},  // NEL, a C1 control
      // Controls and line breaks: one space a run, none at the ends.
      {"report\nFINAL.pdf", "report FINAL.pdf"},
      {"a\r\n\tb.txt", "a b.txt"},
      {"\x1b[31mred.txt", "[31mred.txt"},
      {"a\x7f"
       "b",
       "a b"},
      {"x\xE2\x80\xA8y", "x y"},  // U+2028
      // Bidirectional formatting cannot turn the name around.
      {"invoice\xE2\x80\xAE"
       "fdp.exe",
       "invoice fdp.exe"},                              // U+202E
      {"\xE2\x81\xA6pay\xE2\x81\xA9.pdf", "pay .pdf"},  // U+2066, U+2069
      {"a\xE2\x80\x8F"
       "b",
       "a b"},  // U+200F
      // Ill-formed UTF-8 is shown as such, never passed on.
      {"bad\xFFname.csv", "bad\xEF\xBF\xBDname.csv"},
      // Long names are cut in the middle, in code points, keeping the end.
      {std::string(64, 'b'), std::string(64, 'b')},
      {a100 + ".pdf", std::string(43, 'a') + "\xE2\x80\xA6" + std::string(16, 'a') + ".pdf"},
      {e70, e70.substr(0, 43 * 2) + "\xE2\x80\xA6" + e70.substr(0, 20 * 2)},
  };
  for (const auto& c : cases)
    EXPECT_EQ(shell::shown_file_name(c.suggested), c.shown) << testing::PrintToString(c.suggested);
}

TEST(DownloadRefusedMessage, NamesTheFileAndTheApplication) {
  EXPECT_EQ(shell::download_refused_message("invoice-1042.pdf", "Tavorin"),
            "invoice-1042.pdf was not saved: Tavorin does not save downloads.");
  EXPECT_EQ(shell::download_refused_message("", "Tavorin"),
            "The file was not saved: Tavorin does not save downloads.");
}

TEST(OpensInBrowser, OnlyWebUrlsTheBrowserCanFetchAgain) {
  struct Case {
    RefusedDownload d;
    bool offered;
  };
  const std::vector<Case> cases = {
      {download("https://app.example/invoices/1042", "invoice-1042.pdf"), true},
      {download("http://app.example/export", ""), true},
      {download("HTTPS://App.Example/x", ""), true},
      {download("https://app.example/export", "report.csv", "POST"), false},
      {download("blob:https://app.example/6d1f0c2e", "bookings.csv"), false},
      {download("data:text/csv,a,b", "bookings.csv"), false},
      {download("ftp://files.example/a", "a"), false},
      {download("not a url", "a"), false},
      {download("", ""), false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(shell::opens_in_browser(c.d), c.offered) << c.d.url << " " << c.d.method;
}

TEST(LinkHandling, MailAndTelephoneGoOutLocalFilesNeverShowTheRestIsTheEngines) {
  using H = shell::LinkHandling;
  const std::vector<std::pair<std::string, H>> cases = {
      {"mailto:guest@example.org?subject=Booking%2012", H::HandOff},
      {"MAILTO:guest@example.org", H::HandOff},
      {"tel:+4930123456", H::HandOff},
      {"file:///etc/passwd", H::Refuse},
      {"FILE:///home/", H::Refuse},
      {"https://app.example/next", H::Engine},
      {"sms:+4930123456", H::Engine},
      {"web+booking:12", H::Engine},
      {"blob:https://app.example/6d1f0c2e", H::Engine},
      {"about:blank", H::Engine},
  };
  for (const auto& [url, handling] : cases) EXPECT_EQ(shell::link_handling(url), handling) << url;
}

// The bar's life: one DownloadNotice on a registered headless window.
class Notice : public testing::Test {
 protected:
  void SetUp() override {
    auto runtime = platform::create_headless_runtime();
    rt = runtime.get();
    auto ctx = std::make_shared<config::ShellContext>();
    ctx->identity.name = "Tavorin";
    app = std::make_unique<bridge::App>(ctx, std::move(runtime), "key");
    notice = std::make_shared<shell::DownloadNotice>(
        *app, "main", [this](const std::string& url) { handed.push_back(url); });
    platform::WindowSpec window;
    window.label = "main";
    window.webview.label = "main";
    window.webview.url = "https://app.example/";
    notice->attach(window.webview);
    auto created = rt->create_window(std::move(window));
    ASSERT_TRUE(created.has_value());
    app->registry().add(*created);
    win = rt->window("main").get();
    web = &win->headless_webview();
  }
  const std::optional<platform::WindowNotice>& bar() const {
    return win->notice(NoticePlace::Download);
  }

  platform::HeadlessRuntime* rt = nullptr;
  std::unique_ptr<bridge::App> app;
  std::shared_ptr<shell::DownloadNotice> notice;
  platform::HeadlessWindow* win = nullptr;
  platform::HeadlessWebView* web = nullptr;
  std::vector<std::string> handed;
};

TEST_F(Notice, AnAttachmentIsNamedAndOpensInTheBrowserOnlyOnThePress) {
  web->refuse_download(download("https://app.example/invoices/1042?x=1", "invoice-1042.pdf"));
  ASSERT_TRUE(bar().has_value());
  EXPECT_EQ(bar()->message, "invoice-1042.pdf was not saved: Tavorin does not save downloads.");
  EXPECT_EQ(bar()->kind, platform::WindowNotice::Kind::Info);
  EXPECT_EQ(bar()->buttons, std::vector<std::string>{"Open in Browser"});
  EXPECT_TRUE(bar()->closable);
  EXPECT_FALSE(win->notice(NoticePlace::Page).has_value());
  EXPECT_TRUE(handed.empty());  // nothing goes out before the user asks

  ASSERT_TRUE(win->press_notice_button("Open in Browser", NoticePlace::Download));
  EXPECT_EQ(handed, std::vector<std::string>{"https://app.example/invoices/1042?x=1"});
  EXPECT_FALSE(bar().has_value());
  EXPECT_EQ(rt->timers(), 0u);
}

TEST_F(Notice, RefusalsInARowShareOneBarWhoseTimeStartsAgain) {
  web->refuse_download(download("https://app.example/invoices/1042", "invoice-1042.pdf"));
  auto first_press = win->notice_press("Open in Browser", NoticePlace::Download);
  auto first_close = win->notice_close_press(NoticePlace::Download);
  ASSERT_TRUE(first_press && first_close);
  web->refuse_download(download("https://app.example/invoices/1043", "invoice-1043.pdf"));
  // Presses on the replaced bar that come through the loop only now open
  // neither its URL nor the new bar's, and leave the new bar as it is.
  first_press();
  first_close();
  EXPECT_TRUE(handed.empty());
  ASSERT_TRUE(bar().has_value());
  EXPECT_EQ(bar()->message, "invoice-1043.pdf was not saved: Tavorin does not save downloads.");

  rt->advance(std::chrono::seconds(6));
  web->refuse_download(download("blob:https://app.example/6d1f0c2e", "bookings.csv"));
  ASSERT_TRUE(bar().has_value());
  EXPECT_EQ(bar()->message, "bookings.csv was not saved: Tavorin does not save downloads.");
  EXPECT_TRUE(bar()->buttons.empty());  // a blob lives in the page alone
  EXPECT_EQ(rt->timers(), 1u);

  // The time counts from the latest refusal.
  rt->advance(shell::kDownloadNoticeTime - 1ms);
  EXPECT_TRUE(bar().has_value());
  rt->advance(1ms);
  EXPECT_FALSE(bar().has_value());
  EXPECT_EQ(rt->timers(), 0u);
}

TEST_F(Notice, TheCloseButtonTakesItAwayAndNothingIsOpened) {
  web->refuse_download(download("https://app.example/export", "report.csv", "POST"));
  EXPECT_TRUE(bar()->buttons.empty());  // the browser could not repeat a POST
  ASSERT_TRUE(win->press_notice_close(NoticePlace::Download));
  EXPECT_FALSE(bar().has_value());
  EXPECT_EQ(rt->timers(), 0u);
  rt->advance(shell::kDownloadNoticeTime);
  EXPECT_TRUE(handed.empty());
}

// The main window as the setup hook builds it, with a stand-in xdg-open.
class MainWindowLinks : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("tavorin-downloads-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    old_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (dir_.string() + ":" + old_path_).c_str(), 1);
    auto p = dir_ / "xdg-open";
    std::ofstream(p) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> " << (dir_ / "got").string() << "\n";
    std::filesystem::permissions(p, std::filesystem::perms::owner_all);

    auto context = config::build_shell_context();
    ASSERT_TRUE(context.has_value());
    auto runtime = platform::create_headless_runtime();
    rt = runtime.get();
    app = std::make_unique<bridge::App>(
        std::make_shared<const config::ShellContext>(std::move(*context)), std::move(runtime),
        "key");
    app->state().put(std::make_shared<families::LinkOpener>());
    ASSERT_TRUE(shell::create_main_window(*app).has_value());
    win = rt->window("main").get();
    web = &win->headless_webview();
  }
  void TearDown() override {
    setenv("PATH", old_path_.c_str(), 1);
    std::filesystem::remove_all(dir_);
  }
  // The hand-off runs off the main thread: waits for `lines` launches.
  std::string got(size_t lines) {
    std::string text;
    for (int i = 0; i < 500; ++i) {
      std::ifstream in(dir_ / "got");
      text.assign(std::istreambuf_iterator<char>(in), {});
      if (size_t(std::count(text.begin(), text.end(), '\n')) >= lines) break;
      std::this_thread::sleep_for(10ms);
    }
    return text;
  }

  std::filesystem::path dir_;
  std::string old_path_;
  platform::HeadlessRuntime* rt = nullptr;
  std::unique_ptr<bridge::App> app;
  platform::HeadlessWindow* win = nullptr;
  platform::HeadlessWebView* web = nullptr;
};

TEST_F(MainWindowLinks, MailAndTelephoneAreHandedOffAndThePageStays) {
  const std::string page = web->url();
  EXPECT_FALSE(web->navigate("mailto:guest@example.org?subject=Booking 12"));
  EXPECT_FALSE(web->navigate("TEL:+4930123456"));
  EXPECT_FALSE(web->navigate("file:///etc/passwd"));  // refused, handed nowhere
  EXPECT_EQ(web->url(), page);
  // Each on a thread of its own: in either order.
  std::string lines = got(2);
  const std::string mail = "mailto:guest@example.org?subject=Booking%2012\n";
  const std::string tel = "tel:+4930123456\n";
  EXPECT_TRUE(lines == mail + tel || lines == tel + mail) << lines;
  // Anything else is the engine's: the web view goes (or stays) its own way.
  EXPECT_TRUE(web->navigate("https://app.example/next"));
  EXPECT_EQ(web->url(), "https://app.example/next");
}

TEST_F(MainWindowLinks, ARefusedDownloadsBrowserButtonHandsItsUrlOff) {
  web->refuse_download(download("https://app.example/invoices/1042", "invoice-1042.pdf"));
  const auto& bar = win->notice(NoticePlace::Download);
  ASSERT_TRUE(bar.has_value());
  EXPECT_EQ(bar->message, "invoice-1042.pdf was not saved: " + app->context().identity.name +
                              " does not save downloads.");
  ASSERT_TRUE(win->press_notice_button("Open in Browser", NoticePlace::Download));
  EXPECT_EQ(got(1), "https://app.example/invoices/1042\n");
}
