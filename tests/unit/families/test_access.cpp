// The families behind the access check, as the page reaches them.

#include <gtest/gtest.h>

#include <string>

#include "families/harness.h"

namespace tavorin::families {
namespace {

using nlohmann::json;

// Sends commands by their full "plugin:family|command" key through the harness and looks at the
// answer, and where it matters at the window behind it. Each test gets a fresh harness, so a
// window maximized in one test is not seen by the next.
class FamiliesBehindTheCheck : public ::testing::Test {
 protected:
  testing::FamilyHarness h;
};

TEST_F(FamiliesBehindTheCheck, AllowedCommandsAnswer) {
  EXPECT_EQ(h.invoke("plugin:window|title").value(), "Tavorin");
  EXPECT_EQ(h.invoke("plugin:window|get_all_windows").value(), json::array({"main"}));
  EXPECT_EQ(h.invoke("plugin:webview|get_all_webviews").value(),
            json::array({{{"window_label", "main"}, {"label", "main"}}}));
  EXPECT_EQ(h.invoke("plugin:path|normalize", {{"path", "a/../b"}}).value(), "b");
  EXPECT_EQ(h.invoke("plugin:app|version").value(), TAVORIN_VERSION);
  EXPECT_EQ(h.invoke("plugin:window|internal_toggle_maximize").value(), nullptr);
  EXPECT_TRUE(h.main_window().is_maximized());
  // The answer is the id of a stored resource; handing it to close shows that the families share
  // one table.
  auto rid = h.invoke("plugin:image|new", {{"rgba", {1, 2, 3, 4}}, {"width", 1}, {"height", 1}});
  ASSERT_TRUE(rid.ok()) << rid.error();
  EXPECT_EQ(h.invoke("plugin:resources|close", {{"rid", rid.value()}}).value(), nullptr);
}

TEST_F(FamiliesBehindTheCheck, GrantedButUnimplementedCommandsAreNotFound) {
  for (const char* command :
       {"app|register_listener", "app|remove_listener", "window|activity_name",
        "window|scene_identifier", "webview|internal_toggle_devtools"}) {
    std::string key = std::string("plugin:") + command;
    std::string name = key.substr(key.find('|') + 1);
    // The error names only the part after the bar, without the family.
    EXPECT_EQ(h.invoke(key).error(), "Command " + name + " not found") << key;
  }
  EXPECT_EQ(h.invoke("plugin:tray|get_by_id").error(), "plugin tray not found");
}

TEST_F(FamiliesBehindTheCheck, RefusedCommandsDoNotRun) {
  auto answer = h.invoke("plugin:window|set_title", {{"value", "Renamed"}});
  EXPECT_FALSE(answer.ok());
  // An error answer alone would not prove that the handler was never reached; the unchanged title
  // does.
  EXPECT_EQ(h.main_window().title(), "Tavorin");
}

}  // namespace
}  // namespace tavorin::families
