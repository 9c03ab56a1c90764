// What the hosted pages may use of the user's, on the headless backend: who
// is asked, what the bar says, and what is kept for the run.
#include <gtest/gtest.h>

#include "bridge/harness.h"
#include "shell/permission_prompts.h"

using namespace tavorin;
using namespace std::chrono_literals;
using Kind = platform::PermissionKind;
using Place = platform::NoticePlace;

namespace {

constexpr const char* kBase = "https://app.example/bookings/";
constexpr const char* kOrigin = "https://app.example";

platform::PermissionRequest ask(std::vector<Kind> kinds, std::string origin = kOrigin,
                                std::vector<std::string> frames = {}) {
  return {std::move(kinds), std::move(origin), std::move(frames)};
}

TEST(PermissionQuestion, NamesTheSiteAndEveryKindOnce) {
  const std::vector<std::pair<std::vector<Kind>, std::string>> cases = {
      {{Kind::Location}, "app.example wants to know your location."},
      {{Kind::Camera, Kind::Microphone}, "app.example wants to use your camera and microphone."},
      {{Kind::Microphone}, "app.example wants to use your microphone."},
      {{Kind::ScreenCapture}, "app.example wants to see your screen."},
      {{Kind::ClipboardRead, Kind::ClipboardRead}, "app.example wants to read your clipboard."},
      {{Kind::Location, Kind::Camera, Kind::ClipboardRead},
       "app.example wants to know your location, use your camera and read your clipboard."},
  };
  for (const auto& [kinds, text] : cases)
    EXPECT_EQ(shell::permission_question("app.example", kinds), text);
}

// The main web view with its prompts, as the setup hook makes them.
class Prompts : public testing::Test {
 protected:
  void SetUp() override {
    prompts = std::make_shared<shell::PermissionPrompts>(*h.app, "main", kBase);
    platform::WindowSpec window;
    window.label = "main";
    window.webview = bridge::prepare_webview(*h.app, "main", "main");
    window.webview.url = kBase;
    prompts->attach(window.webview);
    auto created = h.rt->create_window(std::move(window));
    ASSERT_TRUE(created.has_value());
    h.app->registry().add(*created);
    win = h.rt->window("main").get();
    web = &win->headless_webview();
  }

  std::shared_ptr<std::optional<bool>> request(platform::PermissionRequest r) {
    auto answer = web->request_permission(std::move(r));
    h.rt->run_until_idle();
    return answer;
  }
  const std::optional<platform::WindowNotice>& bar() const {
    return win->notice(Place::Permission);
  }
  std::string question() const { return bar() ? bar()->message : "(no bar)"; }

  bridge_test::BridgeHarness h;
  std::shared_ptr<shell::PermissionPrompts> prompts;
  platform::HeadlessWindow* win = nullptr;
  platform::HeadlessWebView* web = nullptr;
};

TEST_F(Prompts, AnyOtherOriginIsRefusedWithoutABar) {
  const std::vector<platform::PermissionRequest> cases = {
      ask({Kind::Location}, "https://app.example:8443"),  // another port
      ask({Kind::Location}, "http://app.example"),
      ask({Kind::Camera, Kind::Microphone}, "https://elsewhere.example"),
      ask({Kind::Location}, "null"),
      ask({Kind::Location}, ""),
      ask({Kind::Notifications}, "https://elsewhere.example"),
      // The document is the base URL's, but a frame of another origin may be
      // the one asking.
      ask({Kind::ClipboardRead}, kOrigin, {kOrigin, "https://ads.example"}),
      ask({Kind::Notifications}, kOrigin, {"null"}),
      ask({}, kOrigin),
  };
  for (const auto& c : cases) {
    auto answer = request(c);
    EXPECT_EQ(*answer, std::optional<bool>(false)) << c.origin;
    EXPECT_FALSE(bar()) << c.origin;
  }
  // Frames of its own origin leave the request the document's.
  auto answer = request(ask({Kind::ClipboardRead}, kOrigin, {kOrigin}));
  EXPECT_EQ(question(), "app.example wants to read your clipboard.");
  EXPECT_FALSE(*answer);
}

TEST_F(Prompts, NotificationsOfTheBaseOriginAreGrantedWithoutABar) {
  EXPECT_EQ(*request(ask({Kind::Notifications})), std::optional<bool>(true));
  EXPECT_FALSE(bar());
}

TEST_F(Prompts, EachAnswerHoldsForItsKindForTheRun) {
  // (the kind, the button pressed or the close button, what the page gets)
  struct Case {
    Kind kind;
    const char* press;  // null: the bar's close button
    bool allowed;
  };
  const std::vector<Case> cases = {{Kind::Location, shell::kDenyButton, false},
                                   {Kind::Camera, shell::kAllowButton, true},
                                   {Kind::ScreenCapture, nullptr, false}};
  for (const auto& c : cases) {
    auto first = request(ask({c.kind}));
    ASSERT_TRUE(bar()) << int(c.kind);
    EXPECT_EQ(bar()->buttons, (std::vector<std::string>{"Allow", "Deny"}));
    EXPECT_TRUE(bar()->closable);
    EXPECT_FALSE(*first);
    // Asked again while the bar asks: refused, the bar stays as it is.
    auto meanwhile = request(ask({c.kind}));
    EXPECT_EQ(*meanwhile, std::optional<bool>(false));
    EXPECT_FALSE(*first);
    h.rt->advance(shell::kAllowDelay);
    ASSERT_TRUE(c.press ? win->press_notice_button(c.press, Place::Permission)
                        : win->press_notice_close(Place::Permission));
    EXPECT_EQ(*first, std::optional<bool>(c.allowed)) << int(c.kind);
    EXPECT_FALSE(bar());
  }
  // Later requests of these kinds are answered the same, without a bar; a
  // reload keeps them.
  EXPECT_TRUE(web->navigate(kBase));
  for (const auto& c : cases) {
    EXPECT_EQ(*request(ask({c.kind})), std::optional<bool>(c.allowed)) << int(c.kind);
    EXPECT_FALSE(bar()) << int(c.kind);
  }
  // Camera is allowed, so a camera with its microphone asks only for the
  // microphone; a kind once refused refuses the whole request.
  auto both = request(ask({Kind::Camera, Kind::Microphone}));
  EXPECT_EQ(question(), "app.example wants to use your microphone.");
  h.rt->advance(shell::kAllowDelay);
  ASSERT_TRUE(win->press_notice_button("Allow", Place::Permission));
  EXPECT_EQ(*both, std::optional<bool>(true));
  EXPECT_EQ(*request(ask({Kind::Microphone, Kind::Location})), std::optional<bool>(false));
  EXPECT_FALSE(bar());
}

TEST_F(Prompts, AnotherKindWaitsForTheBarAndANewDocumentDropsWhatWasAsked) {
  auto location = request(ask({Kind::Location}));
  auto camera = request(ask({Kind::Camera}));
  EXPECT_EQ(question(), "app.example wants to know your location.");
  EXPECT_FALSE(*camera);
  // The waiting kind is being asked about too: a second camera request is refused.
  EXPECT_EQ(*request(ask({Kind::Camera})), std::optional<bool>(false));

  h.rt->advance(shell::kAllowDelay);
  ASSERT_TRUE(win->press_notice_button("Allow", Place::Permission));
  EXPECT_EQ(*location, std::optional<bool>(true));
  EXPECT_EQ(question(), "app.example wants to use your camera.");
  auto microphone = request(ask({Kind::Microphone}));

  // The page goes: its questions are refused and the bar goes, unanswered
  // kinds ask again on the next page.
  EXPECT_TRUE(web->navigate("https://app.example/bookings/2"));
  EXPECT_EQ(*camera, std::optional<bool>(false));
  EXPECT_EQ(*microphone, std::optional<bool>(false));
  EXPECT_FALSE(bar());
  auto again = request(ask({Kind::Camera}));
  EXPECT_EQ(question(), "app.example wants to use your camera.");
  EXPECT_FALSE(*again);
  EXPECT_EQ(*request(ask({Kind::Location})), std::optional<bool>(true));
}

// A page asks as the user clicks where Allow is about to be drawn.
TEST_F(Prompts, AllowPressedAsTheBarComesUpIsNotTaken) {
  auto location = request(ask({Kind::Location}));
  auto camera = request(ask({Kind::Camera}));
  ASSERT_TRUE(win->press_notice_button("Allow", Place::Permission));
  EXPECT_FALSE(*location);
  EXPECT_EQ(question(), "app.example wants to know your location.");
  h.rt->advance(shell::kAllowDelay - 1ms);
  ASSERT_TRUE(win->press_notice_button("Allow", Place::Permission));
  EXPECT_FALSE(*location);
  h.rt->advance(1ms);
  ASSERT_TRUE(win->press_notice_button("Allow", Place::Permission));
  EXPECT_EQ(*location, std::optional<bool>(true));
  // The next bar starts its own wait; Deny counts at once.
  EXPECT_EQ(question(), "app.example wants to use your camera.");
  ASSERT_TRUE(win->press_notice_button("Allow", Place::Permission));
  EXPECT_FALSE(*camera);
  ASSERT_TRUE(win->press_notice_button("Deny", Place::Permission));
  EXPECT_EQ(*camera, std::optional<bool>(false));
}

TEST_F(Prompts, APressAnswersOnlyTheBarItWasMadeOn) {
  auto location = request(ask({Kind::Location}));
  auto camera = request(ask({Kind::Camera}));
  // A double click on Allow: the second press, made on the location's bar,
  // comes through the loop after the camera's bar replaced it.
  h.rt->advance(shell::kAllowDelay);
  auto first = win->notice_press("Allow", Place::Permission);
  auto second = win->notice_press("Allow", Place::Permission);
  ASSERT_TRUE(first && second);
  first();
  second();
  EXPECT_EQ(*location, std::optional<bool>(true));
  EXPECT_EQ(question(), "app.example wants to use your camera.");
  EXPECT_FALSE(*camera);
  // Closing the camera's bar denies it.
  ASSERT_TRUE(win->press_notice_close(Place::Permission));
  EXPECT_EQ(*camera, std::optional<bool>(false));
  EXPECT_FALSE(bar());
}

}  // namespace
