// The menu object model: titles, the default menu and its ids, insertion
// and the cycle check, menu channels.
#include <gtest/gtest.h>

#include "families/menu/menus.h"
#include "families/menu/model.h"

namespace tavorin::families::menu {
namespace {

// Covers the menu objects from titles to shortcuts: mnemonic marks in titles, the built default
// menu, insertion into a tree of shared pointers, the release of very deep trees, and the shortcut
// used on this platform. Generated ids come from one running counter, so the default menu test
// measures them from the counter's current value. The insertion tests name their objects
// themselves.
TEST(MenuTitles, MnemonicsAndTheApplicationName) {
  // "&&" stands for one shown ampersand and a single "&" is dropped, reading from the left: in
  // "&&&Edit" the first two give "&" and the third only marks the E.
  const std::pair<std::string, std::string> shown[] = {
      {"&Copy", "Copy"},  {"C&lose Window", "Close Window"}, {"R&&D", "R&D"}, {"&&&Edit", "&Edit"},
      {"plain", "plain"}, {"trailing&", "trailing"},
  };
  for (const auto& [title, display] : shown) EXPECT_EQ(strip_mnemonics(title), display) << title;

  EXPECT_EQ(app_titled("Quit", "Tavorin"), "Quit Tavorin");
  // An ampersand in the application name is doubled, or it would be taken for a mnemonic mark and
  // vanish from the shown title. Stripping gives the name back, as the next check shows.
  EXPECT_EQ(app_titled("About", "R&D Tools"), "About R&&D Tools");
  EXPECT_EQ(strip_mnemonics(app_titled("Hide", "R&D Tools")), "Hide R&D Tools");
  EXPECT_EQ(app_titled("Quit", ""), "Quit");
  auto menu = build_default_menu("R&D", AboutInfo{});
  EXPECT_EQ(strip_mnemonics(menu->children[0]->text), "R&D");
  EXPECT_EQ(strip_mnemonics(menu->children[0]->children.back()->text), "Quit R&D");
  // A name of blanks counts as no name, so the title gets no trailing space.
  EXPECT_EQ(app_titled("Quit", " \t"), "Quit");
  EXPECT_EQ(builtin_title(Predefined::SelectAll, "X"), "Select &All");
  EXPECT_EQ(builtin_title(Predefined::Maximize, "X"), "Zoom");
}

// Shown titles of the direct children, in order. Separators appear as empty strings, which lets
// the layout checks pin their places too.
std::vector<std::string> titles(const MenuObject& m) {
  std::vector<std::string> out;
  for (const auto& c : m.children) out.push_back(strip_mnemonics(c->text));
  return out;
}

TEST(DefaultMenu, LayoutAndIdsInBuildOrder) {
  // Asking for an id uses it up, so the menu's first id is the one after. If the call returns "7",
  // first is 8, id(0) is "8" and id(25) is "33".
  auto first = std::stoul(next_generated_id()) + 1;
  // Must follow directly: an id drawn in between would shift every position checked below.
  auto menu = build_default_menu("Tavorin", AboutInfo{});
  ASSERT_EQ(menu->kind, Kind::Menu);
  EXPECT_EQ(titles(*menu),
            (std::vector<std::string>{"Tavorin", "File", "Edit", "View", "Window", "Help"}));
  const auto& app = *menu->children[0];
  EXPECT_EQ(titles(app),
            (std::vector<std::string>{"About Tavorin", "", "Services", "", "Hide Tavorin",
                                      "Hide Others", "", "Quit Tavorin"}));
  EXPECT_EQ(titles(*menu->children[2]),
            (std::vector<std::string>{"Undo", "Redo", "", "Cut", "Copy", "Paste", "Select All"}));
  EXPECT_EQ(titles(*menu->children[4]),
            (std::vector<std::string>{"Minimize", "Zoom", "", "Close Window"}));
  // The Window and Help submenus carry fixed ids and draw none from the counter, so the sequence
  // goes from the four Window items straight to the application submenu's items.
  EXPECT_EQ(menu->children[4]->id, kWindowMenuId);
  EXPECT_EQ(menu->children[5]->id, kHelpMenuId);
  EXPECT_TRUE(menu->children[5]->children.empty());

  // Build order: Window items, the application submenu's items and the
  // submenu, File, Edit, View, then the menu.
  auto id = [&](size_t n) { return std::to_string(first + n); };
  const auto& window = *menu->children[4];
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(window.children[i]->id, id(i));
  for (size_t i = 0; i < 8; ++i) EXPECT_EQ(app.children[i]->id, id(4 + i));
  EXPECT_EQ(app.id, id(12));
  EXPECT_EQ(menu->children[1]->children[0]->id, id(13));
  EXPECT_EQ(menu->children[1]->id, id(14));
  // Edit's seven entries, separators included, take 15 to 21; checking the last one fixes the
  // count.
  EXPECT_EQ(menu->children[2]->children[6]->id, id(21));
  EXPECT_EQ(menu->children[2]->id, id(22));
  EXPECT_EQ(menu->children[3]->children[0]->id, id(23));
  EXPECT_EQ(menu->children[3]->id, id(24));
  EXPECT_EQ(menu->id, id(25));
  // Shows that building drew exactly 26 ids, 0 to 25, and none for anything else.
  EXPECT_EQ(next_generated_id(), id(26));

  // Close Window twice, with the same shortcut.
  EXPECT_EQ(window.children[3]->accelerator, menu->children[1]->children[0]->accelerator);
  // Reading the code also proves that a shortcut is set; the comparison above would hold for two
  // absent ones.
  EXPECT_EQ(window.children[3]->accelerator->code, "KeyW");
}

TEST(MenuInsert, PositionsAndTheCycleCheck) {
  auto outer = std::make_shared<MenuObject>(Kind::Submenu, "outer");
  auto inner = std::make_shared<MenuObject>(Kind::Submenu, "inner");
  auto a = std::make_shared<MenuObject>(Kind::MenuItem, "a");
  auto b = std::make_shared<MenuObject>(Kind::MenuItem, "b");
  ASSERT_TRUE(insert_items(*outer, 0, {a}));
  // A position past the end appends. The children are a, then a and inner, and inserting b at 1
  // gives a, b, inner.
  ASSERT_TRUE(insert_items(*outer, 99, {inner}));
  ASSERT_TRUE(insert_items(*outer, 1, {b}));
  EXPECT_EQ(outer->children, (std::vector<std::shared_ptr<MenuObject>>{a, b, inner}));

  const std::string cycle =
      "menu error: Adding this submenu would create a cycle; a submenu cannot contain itself";
  EXPECT_EQ(insert_items(*outer, 0, {outer}).error(), cycle);
  // Here outer is not the target itself but already contains it, so the check has to look through
  // the descendants of what is being inserted.
  EXPECT_EQ(insert_items(*inner, 0, {outer}).error(), cycle);
  auto menu = std::make_shared<MenuObject>(Kind::Menu, "menu");
  EXPECT_EQ(insert_items(*menu, 0, {menu}).error(), cycle);
  // Refused as a whole: nothing of it was added.
  EXPECT_EQ(insert_items(*inner, 0, {a, outer}).error(), cycle);
  EXPECT_TRUE(inner->children.empty());
  EXPECT_EQ(outer->child("b"), b);

  // A chain of submenus grows only so deep.
  auto top = std::make_shared<MenuObject>(Kind::Submenu, "top");
  // Each pass wraps the chain in a new parent, so it ends with kMaxMenuDepth + 1 submenus, the
  // innermost included. That is still accepted; the next wrapper is refused.
  for (size_t i = 0; i < kMaxMenuDepth; ++i) {
    auto next = std::make_shared<MenuObject>(Kind::Submenu, "level");
    ASSERT_TRUE(insert_items(*next, 0, {top}));
    top = next;
  }
  auto over = std::make_shared<MenuObject>(Kind::Submenu, "over");
  EXPECT_EQ(insert_items(*over, 0, {top}).error(),
            "menu error: Submenus nest at most 64 levels deep");
  EXPECT_EQ(outer->child("nope"), nullptr);
}

// Grown from its far end, one empty submenu at a time, a chain passes every
// insertion's check; releasing it must still not take a frame a level.
TEST(MenuInsert, AChainGrownFromItsFarEndIsReleasedWithoutRecursion) {
  auto top = std::make_shared<MenuObject>(Kind::Submenu, "top");
  auto kept = std::make_shared<MenuObject>(Kind::Submenu, "kept");
  auto kept_child = std::make_shared<MenuObject>(Kind::MenuItem, "kept-child");
  ASSERT_TRUE(insert_items(*kept, 0, {kept_child}));
  std::weak_ptr<MenuObject> far;
  // A plain pointer, so that each level is owned by its parent alone once the pass is over. It
  // dangles after top.reset() and must not be used from there on.
  MenuObject* end = top.get();
  for (size_t i = 0; i < 300000; ++i) {
    auto next = std::make_shared<MenuObject>(Kind::Submenu, "level");
    ASSERT_TRUE(insert_items(*end, 0, {next}));
    // Hangs a subtree with a second owner in the middle of the chain, to see that the release lets
    // go of it without emptying it.
    if (i == 1000) {
      ASSERT_TRUE(insert_items(*next, 0, {kept}));
    }
    end = next.get();
    far = next;
  }
  top.reset();
  // far was moved along on every pass and watches the innermost level, so its expiry means the
  // whole chain is gone by the time reset returns.
  EXPECT_TRUE(far.expired());
  // What something else still holds stays whole.
  EXPECT_EQ(kept->children, (std::vector<std::shared_ptr<MenuObject>>{kept_child}));
}

TEST(MenuShortcuts, CommandOrControlIsControlHereAndCommandIsSuper) {
  // Dereferences the parse result unchecked, so each text given here must be a valid accelerator.
  auto shortcut = [](const char* text) { return platform_shortcut(*parse_accelerator(text)); };
  auto a = shortcut("CmdOrCtrl+Shift+K");
  EXPECT_EQ(a.code, "KeyK");
  // The unset flags are checked too: CmdOrCtrl must become control without also setting super,
  // unlike on macOS, where the other test expects the Command bit.
  EXPECT_TRUE(a.control && a.shift && !a.super && !a.alt);
  auto b = shortcut("Cmd+Option+F5");
  EXPECT_EQ(b.code, "F5");
  EXPECT_TRUE(b.super && b.alt && !b.control && !b.shift);
  auto c = shortcut("Meta+Ctrl+num0");
  EXPECT_EQ(c.code, "Numpad0");
  EXPECT_TRUE(c.super && c.control);
}

}  // namespace
}  // namespace tavorin::families::menu
