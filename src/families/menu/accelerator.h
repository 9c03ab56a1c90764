#pragma once
// Keyboard shortcuts of menu items: reading an accelerator text such as
// "CmdOrCtrl+Shift+K", and the macOS key equivalent of the key it names.
// The reading is the same on every platform, so a page's accelerator is
// accepted or refused alike everywhere.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/result.h"

namespace tavorin::families::menu {

struct Modifiers {
  bool alt = false;          // Alt, Option
  bool control = false;      // Ctrl, Control
  bool shift = false;        // Shift
  bool super = false;        // Cmd, Command, Meta, Super
  bool cmd_or_ctrl = false;  // CmdOrCtrl and its spellings: Command on macOS, Control elsewhere
  bool operator==(const Modifiers&) const = default;
};

struct Accelerator {
  Modifiers modifiers;
  std::string code;  // a key code name: "KeyK", "Numpad5", "F11"
  bool operator==(const Accelerator&) const = default;
};

// "menu error: {text}": how every failure of a menu object is worded.
std::string menu_error(std::string_view text);

// Reads an accelerator; a failure is the full "menu error: ..." text.
Result<Accelerator> parse_accelerator(std::string_view text);

// The character a key code types as a macOS key equivalent (the U+F7xx
// values are the system's function-key characters); nullopt for a key
// code without one.
std::optional<char32_t> key_equivalent(std::string_view code);
// Whether the key code is on the numeric keypad (the keypad flag is added).
bool is_keypad_key(std::string_view code);

// The macOS shortcut of an accelerator: its key equivalent and the modifier
// mask of NSEvent (Shift 1<<17, Control 1<<18, Option 1<<19, Command 1<<20,
// NumericPad 1<<21).
struct MacShortcut {
  char32_t key = 0;
  uint64_t mask = 0;
  bool operator==(const MacShortcut&) const = default;
};
inline constexpr uint64_t kMacShift = 1ull << 17;
inline constexpr uint64_t kMacControl = 1ull << 18;
inline constexpr uint64_t kMacOption = 1ull << 19;
inline constexpr uint64_t kMacCommand = 1ull << 20;
inline constexpr uint64_t kMacNumericPad = 1ull << 21;
std::optional<MacShortcut> mac_shortcut(const Accelerator& accelerator);

}  // namespace tavorin::families::menu
