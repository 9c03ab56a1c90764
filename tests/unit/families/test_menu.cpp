// The menu family through the headless backend: item descriptions, the
// errors, the application menu, popups and activations reaching channels.
#include <gtest/gtest.h>

#include <functional>

#include "bridge/channel.h"
#include "families/harness.h"
#include "families/menu/menus.h"

namespace tavorin::families {
namespace {

using nlohmann::json;

// Drives the menu commands through a headless harness and checks their answers, the menu the main
// window shows and the scripts evaluated in its page. Tests create objects with `new` and pass the
// first element of the answer back as `rid`; the second element is the menu id. Choosing a shown
// entry raises a runtime event, which the fixture hands to `deliver_menu_event`, and a message to
// the item's channel then appears among the evaluated scripts. Tests let the runtime go idle
// before they look for such messages.
class MenuFamily : public ::testing::Test {
 protected:
  void SetUp() override {
    h.app().register_family(menu_family());
    ASSERT_TRUE(h.app().setup_families());
    platform::RuntimeEvents events;
    // The handler captures the fixture, which owns the harness whose runtime keeps the handler.
    events.on_menu_event = [this](const std::string& id) { menu::deliver_menu_event(h.app(), id); };
    h.runtime().set_events(std::move(events));
  }
  testing::Answer call(const std::string& command, json body) {
    return h.call("menu", command, std::move(body));
  }
  json ok(const std::string& command, json body) {
    auto a = call(command, std::move(body));
    EXPECT_TRUE(a.ok()) << command << ": " << a.error();
    return a.value();
  }
  std::string error(const std::string& command, json body) { return call(command, body).error(); }
  // The kinds of a container's children, in order.
  std::vector<std::string> kinds(const json& rid, const char* kind = "Menu") {
    std::vector<std::string> out;
    // A child is listed as an array of resource id, menu id and kind, so index 2 is the kind.
    for (const auto& c : ok("items", {{"rid", rid}, {"kind", kind}})) out.push_back(c[2]);
    return out;
  }
  // Channel messages the page was sent.
  std::vector<std::string> sent(access::CallbackId id) {
    std::vector<std::string> out;
    // The search text ends right after the number, so id 1 would also find a call for 12; the ids
    // within one test must not begin with one another.
    for (auto& s : h.main_window().headless_webview().evaluated_scripts())
      if (s.find("runCallback(" + std::to_string(id)) != std::string::npos) out.push_back(s);
    return out;
  }
  testing::FamilyHarness h;
};

TEST_F(MenuFamily, DescriptionsAreTriedInOrder) {
  auto item = ok("new", {{"kind", "MenuItem"}, {"options", {{"text", "Existing"}}}});
  // Several of these fit more than one form, and the first form that fits decides: the entry with
  // both `checked` and `icon` becomes a Check, and the one with `item` and `text` stays
  // Predefined.
  json items = json::array({
      json::array({item[0], "MenuItem"}),                      // reference
      {{"item", "Copy"}},                                      // predefined
      {{"item", {{"About", nullptr}}}, {"text", "Info"}},      // predefined About
      {{"text", "Both"}, {"checked", true}, {"icon", "Add"}},  // check before icon
      {{"text", "Icon"}, {"icon", {{"rgba", {1, 2, 3, 4}}, {"width", 1}, {"height", 1}}}},
      {{"text", "Sub"}, {"items", {{{"text", "Inner"}}}}},                   // submenu
      {{"text", "Plain"}, {"id", "plain"}, {"accelerator", "CmdOrCtrl+R"}},  // plain
  });
  auto menu = ok("new", {{"kind", "Menu"}, {"options", {{"items", items}}}});
  EXPECT_EQ(kinds(menu[0]), (std::vector<std::string>{"MenuItem", "Predefined", "Predefined",
                                                      "Check", "Icon", "Submenu", "MenuItem"}));
  auto children = ok("items", {{"rid", menu[0]}, {"kind", "Menu"}});
  EXPECT_EQ(children[0][1], item[1]);
  EXPECT_EQ(ok("text", {{"rid", children[1][0]}, {"kind", "Predefined"}}), "&Copy");
  EXPECT_EQ(ok("text", {{"rid", children[2][0]}, {"kind", "Predefined"}}), "Info");
  EXPECT_EQ(ok("is_checked", {{"rid", children[3][0]}}), true);
  EXPECT_EQ(kinds(children[5][0], "Submenu"), (std::vector<std::string>{"MenuItem"}));
  EXPECT_EQ(children[6][1], "plain");
  // Items come before the container that holds them.
  EXPECT_LT(std::stoul(children[5][1].get<std::string>()), std::stoul(menu[1].get<std::string>()));

  // Fresh resource ids each time.
  auto again = ok("items", {{"rid", menu[0]}, {"kind", "Menu"}});
  EXPECT_NE(again[6][0], children[6][0]);
  // The menu id at index 1 is the same in both listings, so it identifies the item, while the
  // resource id is only a handle to it.
  EXPECT_EQ(again[6][1], children[6][1]);
  EXPECT_EQ(ok("get", {{"rid", menu[0]}, {"kind", "Menu"}, {"id", "plain"}})[1], "plain");
  // An id that no child has is answered with null, not with an error, which `ok` would report.
  EXPECT_EQ(ok("get", {{"rid", menu[0]}, {"kind", "Menu"}, {"id", "none"}}), nullptr);

  // A null text is no text: the built-in title.
  auto copy =
      ok("new", {{"kind", "Menu"},
                 {"options", {{"items", json::array({{{"item", "Copy"}, {"text", nullptr}}})}}}});
  auto copied = ok("items", {{"rid", copy[0]}, {"kind", "Menu"}});
  EXPECT_EQ(ok("text", {{"rid", copied[0][0]}, {"kind", "Predefined"}}), "&Copy");
}

TEST_F(MenuFamily, ErrorsNameTheProblemAndChangeNothing) {
  auto menu = ok("new", {{"kind", "Menu"}});
  auto plain = ok("new", {{"kind", "MenuItem"}, {"options", {{"text", "a"}}}});
  auto rid = [](const json& r) { return std::to_string(r[0].get<uint32_t>()); };
  const std::string invalid_plain = "The resource id " + rid(plain) + " is invalid.";

  EXPECT_EQ(error("text", {{"rid", menu[0]}, {"kind", "Menu"}}), "Unexpected menu kind");
  // `rid` comes first, as the command declares it.
  EXPECT_EQ(error("text", {{"kind", "Menu"}}),
            "invalid args `rid` for command `text`: command text missing required key rid");
  EXPECT_EQ(error("append", {{"rid", plain[0]}, {"kind", "MenuItem"}, {"items", json::array()}}),
            "Unexpected menu kind");
  // A MenuItem looked up as a Check gives an invalid resource id. A kind that the command does not
  // take at all gives "Unexpected menu kind", as above.
  EXPECT_EQ(error("is_checked", {{"rid", plain[0]}}), invalid_plain);
  EXPECT_EQ(error("text", {{"rid", plain[0]}, {"kind", "Check"}}), invalid_plain);
  EXPECT_EQ(error("append", {{"rid", menu[0]}, {"kind", "Menu"}, {"items", {{{"nope", 1}}}}}),
            "invalid args `items` for command `append`: data did not match any variant of "
            "untagged enum MenuItemDescription");
  // Split at `+`, the accelerator is `Ctrl`, an empty token and `A`. The item before it is valid,
  // so the check for an empty menu further down also shows that a list is added as a whole or not
  // at all.
  EXPECT_EQ(
      error("append", {{"rid", menu[0]},
                       {"kind", "Menu"},
                       {"items", {{{"text", "ok"}}, {{"text", "x"}, {"accelerator", "Ctrl++A"}}}}}),
      "menu error: Found empty token while parsing accelerator: Ctrl++A");
  EXPECT_EQ(error("append", {{"rid", menu[0]},
                             {"kind", "Menu"},
                             {"items", {{{"text", "i"}, {"icon", "/tmp/x.png"}}}}}),
            "loading image files from a path is not available in this build");
  // A 1 by 1 image needs 1 * 1 * 4 = 4 bytes, and only one is given.
  EXPECT_EQ(
      error("append",
            {{"rid", menu[0]},
             {"kind", "Menu"},
             {"items", {{{"text", "i"}, {"icon", {{"rgba", {1}}, {"width", 1}, {"height", 1}}}}}}}),
      "invalid icon: expected 4 bytes of RGBA");
  // A failed command left the menu as it was.
  EXPECT_TRUE(kinds(menu[0]).empty());

  EXPECT_EQ(error("remove", {{"rid", menu[0]}, {"kind", "Menu"}, {"item", {plain[0], "MenuItem"}}}),
            "menu error: This menu item is not a child of this `Menu` or `Submenu`");
  auto sub = ok("new", {{"kind", "Submenu"}, {"options", {{"text", "s"}}}});
  auto inner = ok("new", {{"kind", "Submenu"}, {"options", {{"text", "t"}}}});
  // With `inner` inside `sub`, both kinds of cycle can be tried: `sub` put directly into itself,
  // and `sub` put into `inner`, which it already holds.
  ok("append", {{"rid", sub[0]}, {"kind", "Submenu"}, {"items", {{inner[0], "Submenu"}}}});
  const std::string cycle =
      "menu error: Adding this submenu would create a cycle; a submenu cannot contain itself";
  EXPECT_EQ(
      error("append", {{"rid", sub[0]}, {"kind", "Submenu"}, {"items", {{sub[0], "Submenu"}}}}),
      cycle);
  EXPECT_EQ(
      error("append", {{"rid", inner[0]}, {"kind", "Submenu"}, {"items", {{sub[0], "Submenu"}}}}),
      cycle);

  // The item has to be a real child from here on: if a wrapped id were accepted, `remove` would
  // find it and succeed.
  ok("append", {{"rid", menu[0]}, {"kind", "Menu"}, {"items", {{plain[0], "MenuItem"}}}});
  // A rid past 32 bits names no object, not the one it would wrap onto.
  const uint64_t wrapped = plain[0].get<uint64_t>() + (uint64_t(1) << 32);
  const std::string too_big = "value " + std::to_string(wrapped) + " is not a valid u32";
  EXPECT_EQ(error("remove", {{"rid", menu[0]}, {"kind", "Menu"}, {"item", {wrapped, "MenuItem"}}}),
            "invalid args `item` for command `remove`: " + too_big);
  EXPECT_EQ(error("remove", {{"rid", menu[0]}, {"kind", "Menu"}, {"item", {-1, "MenuItem"}}}),
            "invalid args `item` for command `remove`: value -1 is not a valid u32");
  EXPECT_EQ(
      error("append", {{"rid", menu[0]}, {"kind", "Menu"}, {"items", {{wrapped, "MenuItem"}}}}),
      "invalid args `items` for command `append`: " + too_big);
  // An icon can be given as the resource id of an image, so the same range check has to cover that
  // number too.
  EXPECT_EQ(
      error("append",
            {{"rid", menu[0]}, {"kind", "Menu"}, {"items", {{{"text", "i"}, {"icon", wrapped}}}}}),
      "invalid args `items` for command `append`: " + too_big);
  EXPECT_EQ(kinds(menu[0]), std::vector<std::string>{"MenuItem"});
  // The answer describes the removed child in the same order as a listing, and a position past the
  // end, as in the second call, is answered with null.
  auto removed = ok("remove_at", {{"rid", menu[0]}, {"kind", "Menu"}, {"position", 0}});
  EXPECT_EQ(removed[1], plain[1]);
  EXPECT_EQ(removed[2], "MenuItem");
  EXPECT_EQ(ok("remove_at", {{"rid", menu[0]}, {"kind", "Menu"}, {"position", 0}}), nullptr);
}

TEST_F(MenuFamily, PageMenuReplacesTheApplicationMenuAndHearsItsShortcut) {
  // A default menu is installed first so that `set_as_app_menu` has a previous menu to hand back.
  auto installed = menu::install_default_menu(h.app());
  auto menu = ok(
      "new",
      {{"kind", "Menu"},
       {"options",
        {{"items",
          {{{"text", "Reload"}, {"accelerator", "CmdOrCtrl+R"}, {"handler", "__CHANNEL__:7"}}}}}}});
  // The answer carries a rid for the replaced menu, which is how the page can list it and, at the
  // end of the test, set it again.
  auto previous = ok("set_as_app_menu", {{"rid", menu[0]}});
  ASSERT_TRUE(previous.is_array());
  EXPECT_EQ(previous[1], installed->id);
  // The default menu now lives in the caller's table.
  EXPECT_EQ(kinds(previous[0]).size(), 6u);

  const platform::MenuBar* shown = h.main_window().shown_menu();
  ASSERT_TRUE(shown);
  ASSERT_EQ(shown->size(), 1u);
  EXPECT_EQ((*shown)[0].text, "Reload");
  ASSERT_TRUE((*shown)[0].shortcut);
  // `CmdOrCtrl+R` arrives as the key code `KeyR` with the Control flag set.
  EXPECT_EQ((*shown)[0].shortcut->code, "KeyR");
  EXPECT_TRUE((*shown)[0].shortcut->control);

  // The page gave this item no id, so the one made for it is read from the shown entry; the
  // channel message must carry the same text.
  std::string id = (*shown)[0].id;
  ASSERT_TRUE(h.main_window().choose_menu_item(id));
  h.runtime().run_until_idle();
  auto messages = sent(7);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("{message: \"" + id + "\", index: 0}"), std::string::npos)
      << messages[0];

  // The default menu's items are system actions: choosing one sends nothing.
  EXPECT_EQ(ok("set_as_app_menu", {{"rid", previous[0]}})[1], menu[1]);
  // The bar is fetched anew because the call above has just changed which menu the window shows.
  EXPECT_FALSE(h.main_window().choose_menu_item((*h.main_window().shown_menu())[2].children[4].id));
}

TEST_F(MenuFamily, SameIdTwiceTheLastHandlerWinsAndCheckItemsToggle) {
  // Both entries have the id `dup`, and a handler is found by menu id, so the one on channel 2
  // takes the place of the one on channel 1. One choice of `dup` must then give one message, on
  // channel 2.
  json items = {{{"id", "dup"}, {"text", "one"}, {"handler", "__CHANNEL__:1"}},
                {{"id", "dup"}, {"text", "two"}, {"handler", "__CHANNEL__:2"}},
                {{"id", "c"}, {"text", "check"}, {"checked", false}}};
  auto menu = ok("new", {{"kind", "Menu"}, {"options", {{"items", items}}}});
  // The listing supplies the rid of the check item at index 2, which the state queries below need.
  auto checks = ok("items", {{"rid", menu[0]}, {"kind", "Menu"}});
  ok("set_as_window_menu", {{"rid", menu[0]}});
  ASSERT_TRUE(h.main_window().choose_menu_item("dup"));
  ASSERT_TRUE(h.main_window().choose_menu_item("c"));
  h.runtime().run_until_idle();
  // The first channel was replaced: it got its end notice and no message.
  for (const auto& script : sent(1)) EXPECT_EQ(script.find("message"), std::string::npos) << script;
  ASSERT_EQ(sent(2).size(), 1u);
  EXPECT_NE(sent(2)[0].find("{message: \"dup\", index: 0}"), std::string::npos);
  // The item starts unchecked, so the first choice turns it on and the second one, below, turns it
  // off.
  EXPECT_EQ(ok("is_checked", {{"rid", checks[2][0]}}), true);
  // Every place the item shows is drawn again with its new state: a second
  // toggle, there or in any other copy, turns it off again.
  EXPECT_TRUE((*h.main_window().shown_menu())[2].checked);
  ASSERT_TRUE(h.main_window().choose_menu_item("c"));
  h.runtime().run_until_idle();
  EXPECT_EQ(ok("is_checked", {{"rid", checks[2][0]}}), false);

  ok("set_enabled", {{"rid", checks[2][0]}, {"kind", "Check"}, {"enabled", false}});
  // The shown menu follows `set_enabled` without being set again, and a disabled entry refuses to
  // be chosen.
  EXPECT_FALSE((*h.main_window().shown_menu())[2].enabled);
  EXPECT_FALSE(h.main_window().choose_menu_item("c"));
}

// A page's item handlers go with it: the next page hears nothing of the
// items the one before it listened to, also of those a late command of the
// old page gave handlers after the new one had committed. The items stay,
// and the new page's own handlers work.
TEST_F(MenuFamily, APagesItemHandlersGoWithItsDocument) {
  const std::string page = config::build_settings().base_url;
  h.app().page_loaded("main", page);
  // Kept before the page is loaded again, since `current` names the newer document afterwards and
  // the late call has to be sent under the old one.
  const uint64_t old_document = h.app().documents().current("main");
  auto menu = ok(
      "new",
      {{"kind", "Menu"},
       {"options", {{"items", {{{"id", "old"}, {"text", "Old"}, {"handler", "__CHANNEL__:7"}}}}}}});
  ok("set_as_app_menu", {{"rid", menu[0]}});
  ASSERT_TRUE(h.main_window().choose_menu_item("old"));
  h.runtime().run_until_idle();
  ASSERT_EQ(sent(7).size(), 1u);

  auto& web = h.main_window().headless_webview();
  // Loading the same address again still begins a new document, and that alone empties the channel
  // table.
  h.app().page_loaded("main", page);
  h.runtime().run_until_idle();
  // Drops the message channel 7 received before the second load, so the checks at the end see only
  // what came after it.
  web.clear_evaluated_scripts();
  EXPECT_EQ(menu::menu_state(h.app())->channels->size(), 0u);
  // The call is made in the name of the old document. It succeeds and the item is added, but its
  // handler is not kept, so the table stays empty.
  auto late = h.call_from(
      old_document, "menu", "append",
      json{{"rid", menu[0]},
           {"kind", "Menu"},
           {"items", {{{"id", "late"}, {"text", "Late"}, {"handler", "__CHANNEL__:8"}}}}});
  ASSERT_TRUE(late.ok()) << late.error();
  EXPECT_EQ(menu::menu_state(h.app())->channels->size(), 0u);
  ok("append", {{"rid", menu[0]},
                {"kind", "Menu"},
                {"items", {{{"id", "new"}, {"text", "New"}, {"handler", "__CHANNEL__:9"}}}}});
  // All three items can still be chosen; only `new` has a handler that leads to a page.
  for (const char* id : {"old", "late", "new"}) ASSERT_TRUE(h.main_window().choose_menu_item(id));
  h.runtime().run_until_idle();
  EXPECT_TRUE(sent(7).empty());  // neither a message nor the end notice
  EXPECT_TRUE(sent(8).empty());
  ASSERT_EQ(sent(9).size(), 1u);
  EXPECT_NE(sent(9)[0].find("{message: \"new\", index: 0}"), std::string::npos) << sent(9)[0];
}

TEST_F(MenuFamily, DeeplyNestedSubmenusAreRefused) {
  auto nested = [](int levels) {
    json d = {{"text", "leaf"}};
    // Each round wraps the description built so far: `nested(2)` is a submenu holding a submenu
    // holding the leaf. The right side copies `d` before the result is assigned to it.
    for (int i = 0; i < levels; ++i) d = {{"text", "sub"}, {"items", json::array({d})}};
    return d;
  };
  auto menu = ok("new", {{"kind", "Menu"}});
  EXPECT_TRUE(call("append", {{"rid", menu[0]}, {"kind", "Menu"}, {"items", {nested(10)}}}).ok());
  EXPECT_EQ(error("append", {{"rid", menu[0]}, {"kind", "Menu"}, {"items", {nested(100)}}}),
            "menu error: Submenus nest at most 64 levels deep");
}

// Each submenu holds the one before it twice, so 41 objects stand for 2^40
// entries: checking and showing them must not walk every one.
TEST_F(MenuFamily, SharedSubmenusAreCheckedOnceAndShownUpToABound) {
  // The pixels take 256 * 256 * 4 = 262144 bytes, so showing the leaf again and again soon adds up
  // to a large amount of icon data.
  auto image =
      h.call("image", "new",
             json{{"rgba", std::vector<int>(256 * 256 * 4, 7)}, {"width", 256}, {"height", 256}});
  auto sub =
      ok("new",
         {{"kind", "Submenu"},
          {"options", {{"text", "s"}, {"items", {{{"text", "leaf"}, {"icon", image.value()}}}}}}});
  for (int i = 0; i < 40; ++i) {
    json ref = json::array({sub[0], "Submenu"});
    // Each round doubles the number of paths to the leaf: 2 after the first, 8 after the third,
    // 2^40 after the last. The objects themselves grow by one a round.
    sub = ok("new", {{"kind", "Submenu"}, {"options", {{"text", "s"}, {"items", {ref, ref}}}}});
  }
  auto menu = ok("new", {{"kind", "Menu"}});
  ok("append", {{"rid", menu[0]}, {"kind", "Menu"}, {"items", {json::array({sub[0], "Submenu"})}}});
  // The menu already holds `sub`, so putting the menu into `sub` would close a loop.
  EXPECT_EQ(
      error("append",
            {{"rid", sub[0]}, {"kind", "Submenu"}, {"items", {json::array({menu[0], "Menu"})}}}),
      "menu error: Adding this submenu would create a cycle; a submenu cannot contain itself");
  ok("set_as_window_menu", {{"rid", menu[0]}});
  size_t entries = 0, icon_bytes = 0;
  // A `std::function` is used because the function calls itself for the children, which a lambda
  // held in `auto` could not do by name.
  std::function<void(const platform::MenuBar&)> count = [&](const platform::MenuBar& bar) {
    for (const auto& e : bar) {
      ++entries;
      if (e.image) icon_bytes += e.image->rgba.size();
      count(e.children);
    }
  };
  count(*h.main_window().shown_menu());
  // The full tree is far larger than the bound, so the count stops exactly at it.
  EXPECT_EQ(entries, menu::kMaxMenuEntries);
  // Some icons are still shown: reaching the byte bound must not cost every entry its image.
  EXPECT_GT(icon_bytes, 0u);
  EXPECT_LE(icon_bytes, menu::kMaxMenuIconBytes);
}

TEST_F(MenuFamily, IconsFromImagesPixelsAndSystemNames) {
  auto image = h.call("image", "new", json{{"rgba", {9, 8, 7, 6}}, {"width", 1}, {"height", 1}});
  json items = {{{"text", "rid"}, {"icon", image.value()}},
                {{"text", "named"}, {"icon", "Add"}},
                {{"text", "unmapped"}, {"icon", "MenuOnState"}},
                {{"text", "sub"}, {"icon", "TrashFull"}, {"items", json::array()}}};
  auto menu = ok("new", {{"kind", "Menu"}, {"options", {{"items", items}}}});
  ok("set_as_window_menu", {{"rid", menu[0]}});
  const auto& bar = *h.main_window().shown_menu();
  ASSERT_EQ(bar.size(), 4u);
  EXPECT_EQ(bar[0].image->rgba, (std::vector<uint8_t>{9, 8, 7, 6}));
  EXPECT_EQ(bar[1].image->icon_name, "list-add");
  EXPECT_EQ(bar[2].image->icon_name, "");  // no theme icon: no image shown
  // A submenu can have an icon as well, and it stays a submenu although its list of items is
  // empty.
  EXPECT_EQ(bar[3].image->icon_name, "user-trash-full");
  EXPECT_EQ(bar[3].type, platform::MenuEntry::Type::Submenu);

  auto first = ok("items", {{"rid", menu[0]}, {"kind", "Menu"}})[0];
  // A null icon takes the image away, and the menu on show follows at once.
  ok("set_icon", {{"rid", first[0]}, {"kind", "Icon"}, {"icon", nullptr}});
  EXPECT_FALSE((*h.main_window().shown_menu())[0].image);
  // A bare array of numbers is read as the contents of an image file, not as pixels, hence an
  // error about decoding; pixels come as an object with `rgba`, `width` and `height`.
  EXPECT_EQ(error("set_icon", {{"rid", first[0]}, {"kind", "Icon"}, {"icon", {1, 2}}}),
            "decoding image files is not available in this build");
  EXPECT_EQ(error("set_icon", {{"rid", first[0]}, {"kind", "MenuItem"}, {"icon", "Add"}}),
            "Unexpected menu kind");
}

TEST_F(MenuFamily, PopupShowsTheItemsAtThePointerOrAtAPosition) {
  auto menu = ok("new", {{"kind", "Menu"}, {"options", {{"items", {{{"text", "Open"}}}}}}});
  ok("popup", {{"rid", menu[0]}, {"kind", "Menu"}});
  ok("popup", {{"rid", menu[0]}, {"kind", "Menu"}, {"at", {{"Logical", {{"x", 10}, {"y", 20}}}}}});
  const auto& popups = h.main_window().popups();
  ASSERT_EQ(popups.size(), 2u);
  // Without a position in the request `at` stays empty, which stands for the pointer.
  EXPECT_FALSE(popups[0].at);
  EXPECT_EQ(popups[0].items[0].text, "Open");
  ASSERT_TRUE(popups[1].at);
  EXPECT_EQ(popups[1].at->y, 20);
  // The popup goes to the main window when no `window` is named; a label that matches no window is
  // an error.
  EXPECT_EQ(error("popup", {{"rid", menu[0]}, {"kind", "Menu"}, {"window", "other"}}),
            "window not found");
}

}  // namespace
}  // namespace tavorin::families
