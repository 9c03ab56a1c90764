// Reading accelerator texts, and the macOS key equivalents they become.
#include <gtest/gtest.h>

#include "families/menu/accelerator.h"

namespace tavorin::families::menu {
namespace {

// Checks what parse_accelerator makes of an accelerator text and what mac_shortcut makes of the
// result, each by a table of cases. Accepted texts are compared by key code and modifier flags,
// refused ones by their whole error string, which the three helpers below assemble. The macOS
// table feeds text through both steps, so a change in the parser can fail it as well.
const std::string kReport = "https://github.com/morivel/tavorin/issues";

// The text is quoted exactly as it was given, blanks included: for "   " the message holds three
// spaces between the quotes.
std::string format_error(const std::string& a) {
  return "menu error: Invalid accelerator format: \"" + a +
         "\", an accelerator should have the modifiers first and only one main key, for "
         "example: \"Shift + Alt + K\"";
}
// Ends with the whole accelerator, not the empty piece: "Ctrl++A" is reported as "Ctrl++A".
std::string empty_token(const std::string& a) {
  return "menu error: Found empty token while parsing accelerator: " + a;
}
// Takes the key as the parser reports it, which can differ from what was typed: "mediaplay" comes
// back as "MediaPlay" and "OSLeft" as "MetaLeft", while "osleft" keeps its spelling.
std::string unrecognised(const std::string& key) {
  return "menu error: Couldn't recognize \"" + key +
         "\" as a valid key for accelerator, if you feel like it should be, please report this "
         "to " +
         kReport;
}

TEST(Accelerator, ReadsModifiersAndKey) {
  struct Case {
    const char* text;
    Modifiers modifiers;
    const char* code;
  };
  Modifiers none, shift_cmd, all;
  // cmd_or_ctrl is a flag of its own, apart from control and super. The parser leaves it
  // unresolved; the platform conversion picks the real key later.
  shift_cmd.shift = shift_cmd.cmd_or_ctrl = true;
  all.alt = all.control = all.shift = all.super = all.cmd_or_ctrl = true;
  Modifiers ctrl;
  ctrl.control = true;
  Modifiers super;
  super.super = true;
  // Names match in any case, blanks around a piece are dropped, and a key may be given as a
  // character ("/"), a short name ("Esc") or a code ("keyq"). Synonyms set the same flag, so
  // repeats do no harm: "Meta+Cmd+Tab" sets super twice and is accepted.
  const Case cases[] = {
      {"  cmdorctrl + shift + k  ", shift_cmd, "KeyK"},
      {"CommandOrControl+Shift+K", shift_cmd, "KeyK"},
      {"num5", none, "Numpad5"},
      {"A", none, "KeyA"},
      {"7", none, "Digit7"},
      {"Ctrl+/", ctrl, "Slash"},
      {"ctrl+`", ctrl, "Backquote"},
      {"Control+Up", ctrl, "ArrowUp"},
      {"Ctrl+Esc", ctrl, "Escape"},
      {"Ctrl+menu", ctrl, "ContextMenu"},
      {"Ctrl+numplus", ctrl, "NumpadAdd"},
      {"Ctrl+f35", ctrl, "F35"},
      {"Ctrl+keyq", ctrl, "KeyQ"},
      {"Ctrl+PauseBreak", ctrl, "Pause"},
      {"Super+Space", super, "Space"},
      {"Meta+Cmd+Tab", super, "Tab"},
      {"alt+option+ctrl+control+shift+cmd+cmdorcontrol+commandorctrl+X", all, "KeyX"},
  };
  for (const auto& c : cases) {
    auto a = parse_accelerator(c.text);
    ASSERT_TRUE(a) << c.text << ": " << a.error();
    EXPECT_EQ(a->code, c.code) << c.text;
    EXPECT_EQ(a->modifiers, c.modifiers) << c.text;
  }
}

TEST(Accelerator, RefusesWithTheExactTexts) {
  // Where the empty piece stands decides the error. In "Ctrl++A" it lies before the last key and
  // is an empty token, but "Ctrl++" ends in a plus that is read as the key "+", which is
  // unrecognised. "Ctrl+ + " has a blank at the end and is an empty token again.
  const std::pair<const char*, std::string> cases[] = {
      {"", format_error("")},
      {"   ", format_error("   ")},
      {"Shift+A+Ctrl", format_error("Shift+A+Ctrl")},
      {"Hyper+K", format_error("Hyper+K")},
      {"Ctrl++A", empty_token("Ctrl++A")},
      {"+K", empty_token("+K")},
      {"Ctrl+ +K", empty_token("Ctrl+ +K")},
      {"Ctrl+Plus", unrecognised("Plus")},
      {"Ctrl++", unrecognised("+")},
      {"Ctrl+ + ", empty_token("Ctrl+ + ")},
      {"Ctrl+MediaPlay", unrecognised("MediaPlay")},
      {"Ctrl+mediaplay", unrecognised("MediaPlay")},
      {"Ctrl+osleft", unrecognised("osleft")},
      {"Ctrl+OSLeft", unrecognised("MetaLeft")},
      {"Ctrl+BrowserBack", unrecognised("BrowserBack")},
      {"Ctrl+KeyboardBacklightToggle", unrecognised("KeyboardBacklightToggle")},
      {"Ctrl+keyboardbacklighttoggle", unrecognised("keyboardbacklighttoggle")},
      {"Ctrl+F36", unrecognised("F36")},
      {"Ctrl+é", unrecognised("é")},
      {"Ctrl+num", unrecognised("num")},
  };
  for (const auto& [text, error] : cases) {
    auto a = parse_accelerator(text);
    ASSERT_FALSE(a) << text;
    EXPECT_EQ(a.error(), error) << text;
  }
}

TEST(Accelerator, MacShortcuts) {
  struct Case {
    const char* text;
    char32_t key;
    uint64_t mask;
  };
  // Letters stay lower case with Shift only in the mask, and keypad keys add kMacNumericPad even
  // without modifiers. F1 to F35 run without gaps: 0xF704 + 34 = 0xF726.
  const Case cases[] = {
      {"cmdorctrl + shift + k", U'k', kMacShift | kMacCommand},
      {"num5", U'5', kMacNumericPad},
      {"Alt+Ctrl+NumpadEnter", 0x0003, kMacOption | kMacControl | kMacNumericPad},
      {"Super+Left", 0xF702, kMacCommand},
      {"F1", 0xF704, 0},
      {"F35", 0xF726, 0},
      {"Insert", 0xF727, 0},
      {"Home", 0xF729, 0},
      {"End", 0xF72B, 0},
      {"PageDown", 0xF72D, 0},
      {"PrintScreen", 0xF72E, 0},
      {"Pause", 0xF730, 0},
      {"ContextMenu", 0xF735, 0},
      {"Select", 0xF741, 0},
      {"Undo", 0xF743, 0},
      {"Find", 0xF745, 0},
      {"Help", 0xF746, 0},
      {"Backspace", 0x0008, 0},
      {"NumpadBackspace", 0x0008, kMacNumericPad},
      {"Delete", 0x007F, 0},
      {"Escape", 0x001B, 0},
      {"Tab", 0x0009, 0},
      {"Enter", 0x000D, 0},
      {"IntlYen", 0x00A5, 0},
      {"Space", U' ', 0},
      {"'", U'\'', 0},
      {"NumpadParenRight", U')', kMacNumericPad},
      {"NumpadStar", U'*', kMacNumericPad},
  };
  for (const auto& c : cases) {
    auto a = parse_accelerator(c.text);
    ASSERT_TRUE(a) << c.text;
    auto s = mac_shortcut(*a);
    ASSERT_TRUE(s) << c.text;
    EXPECT_EQ(uint32_t(s->key), uint32_t(c.key)) << c.text;
    EXPECT_EQ(s->mask, c.mask) << c.text;
  }
  // key_equivalent takes a code directly, so MediaPlay can be tried here although the parser
  // refuses it.
  EXPECT_FALSE(key_equivalent("MediaPlay"));
  EXPECT_FALSE(key_equivalent("NumLock"));
}

}  // namespace
}  // namespace tavorin::families::menu
