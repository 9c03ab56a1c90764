/*
 * Reads accelerator texts such as "Ctrl+Shift+K" and turns the result into a macOS shortcut. Two
 * tables, each built once on first use, carry the work: one maps key code names to key-equivalent
 * characters, the other maps upper-case spellings to key code names and is filled partly from the
 * first. Parsing splits the text into modifiers and one key, resolves the key through the
 * spellings, and then refuses a code without a character in the first table. A parsed accelerator
 * can therefore be converted to a macOS shortcut without a missing key.
 */
#include "families/menu/accelerator.h"

#include <algorithm>
#include <map>
#include <vector>

namespace tavorin::families::menu {

namespace {

// Where a page author reports a key the reader should know.
constexpr std::string_view kReportAddress = "https://github.com/morivel/tavorin/issues";

// Key codes with a macOS key equivalent.
const std::map<std::string, char32_t, std::less<>>& equivalents() {
  // A function-local static is initialised once, even with several threads calling, and the
  // returned reference stays valid. std::less<> lets callers look up a string_view without
  // building a std::string.
  static const auto table = [] {
    std::map<std::string, char32_t, std::less<>> t;
    // Letters map to lower case, so KeyK gives 'k'. On macOS an upper-case key equivalent implies
    // Shift, which here travels in the modifier mask instead.
    for (char c = 'A'; c <= 'Z'; ++c) t[std::string("Key") + c] = char32_t(c - 'A' + 'a');
    for (char c = '0'; c <= '9'; ++c) {
      t[std::string("Digit") + c] = char32_t(c);
      t[std::string("Numpad") + c] = char32_t(c);
    }
    const std::pair<const char*, char32_t> rest[] = {
        {"Backquote", '`'},
        {"Minus", '-'},
        {"Equal", '='},
        {"BracketLeft", '['},
        {"BracketRight", ']'},
        {"Backslash", '\\'},
        {"Semicolon", ';'},
        {"Quote", '\''},
        {"Comma", ','},
        {"Period", '.'},
        {"Slash", '/'},
        {"NumpadAdd", '+'},
        {"NumpadSubtract", '-'},
        {"NumpadMultiply", '*'},
        {"NumpadStar", '*'},
        {"NumpadDivide", '/'},
        {"NumpadDecimal", '.'},
        {"NumpadComma", ','},
        {"NumpadEqual", '='},
        {"NumpadHash", '#'},
        {"NumpadParenLeft", '('},
        {"NumpadParenRight", ')'},
        {"Space", ' '},
        {"IntlYen", 0x00A5},
        {"Tab", 0x0009},
        {"Enter", 0x000D},
        {"NumpadEnter", 0x0003},
        {"Backspace", 0x0008},
        {"NumpadBackspace", 0x0008},
        {"Delete", 0x007F},
        {"Escape", 0x001B},
        {"ArrowUp", 0xF700},
        {"ArrowDown", 0xF701},
        {"ArrowLeft", 0xF702},
        {"ArrowRight", 0xF703},
        {"Insert", 0xF727},
        {"Home", 0xF729},
        {"End", 0xF72B},
        {"PageUp", 0xF72C},
        {"PageDown", 0xF72D},
        {"PrintScreen", 0xF72E},
        {"ScrollLock", 0xF72F},
        {"Pause", 0xF730},
        {"ContextMenu", 0xF735},
        {"Select", 0xF741},
        {"Undo", 0xF743},
        {"Find", 0xF745},
        {"Help", 0xF746},
    };
    for (auto& [name, c] : rest) t[name] = c;
    // Built with += rather than "F" + to_string(i), which trips a false
    // -Wrestrict in GCC 12 at -O2 and above.
    for (int i = 1; i <= 35; ++i) {
      std::string name = "F";
      name += std::to_string(i);
      // F1 is 0xF704 and the values run on without a gap, so F35 is 0xF704 + 34 = 0xF726, just
      // below Insert at 0xF727.
      t[name] = char32_t(0xF704 + i - 1);
    }
    return t;
  }();
  return table;
}

// Key codes the reader knows that have no macOS key equivalent.
constexpr const char* kWithoutEquivalent[] = {"IntlBackslash",
                                              "IntlRo",
                                              "AltLeft",
                                              "AltRight",
                                              "CapsLock",
                                              "ControlLeft",
                                              "ControlRight",
                                              "MetaLeft",
                                              "MetaRight",
                                              "ShiftLeft",
                                              "ShiftRight",
                                              "Convert",
                                              "KanaMode",
                                              "Lang1",
                                              "Lang2",
                                              "Lang3",
                                              "Lang4",
                                              "Lang5",
                                              "NonConvert",
                                              "NumLock",
                                              "NumpadClear",
                                              "NumpadClearEntry",
                                              "NumpadMemoryAdd",
                                              "NumpadMemoryClear",
                                              "NumpadMemoryRecall",
                                              "NumpadMemoryStore",
                                              "NumpadMemorySubtract",
                                              "Fn",
                                              "FnLock",
                                              "BrowserBack",
                                              "BrowserFavorites",
                                              "BrowserForward",
                                              "BrowserHome",
                                              "BrowserRefresh",
                                              "BrowserSearch",
                                              "BrowserStop",
                                              "Eject",
                                              "LaunchApp1",
                                              "LaunchApp2",
                                              "LaunchMail",
                                              "MediaPlayPause",
                                              "MediaSelect",
                                              "MediaStop",
                                              "MediaTrackNext",
                                              "MediaTrackPrevious",
                                              "Power",
                                              "Sleep",
                                              "AudioVolumeDown",
                                              "AudioVolumeMute",
                                              "AudioVolumeUp",
                                              "WakeUp",
                                              "Hyper",
                                              "Super",
                                              "Turbo",
                                              "Abort",
                                              "Resume",
                                              "Suspend",
                                              "Again",
                                              "Copy",
                                              "Cut",
                                              "Open",
                                              "Paste",
                                              "Props",
                                              "Hiragana",
                                              "Katakana",
                                              "Unidentified",
                                              "BrightnessDown",
                                              "BrightnessUp",
                                              "DisplayToggleIntExt",
                                              "KeyboardLayoutSelect",
                                              "LaunchAssistant",
                                              "LaunchControlPanel",
                                              "LaunchScreenSaver",
                                              "MailForward",
                                              "MailReply",
                                              "MailSend",
                                              "MediaFastForward",
                                              "MediaPause",
                                              "MediaPlay",
                                              "MediaRecord",
                                              "MediaRewind",
                                              "MicrophoneMuteToggle",
                                              "PrivacyScreenToggle",
                                              "KeyboardBacklightToggle",
                                              "SelectTask",
                                              "ShowAllWindows",
                                              "ZoomToggle"};

// Changes ASCII letters only and ignores the locale, so bytes of multi-byte UTF-8 characters pass
// through untouched and the length stays the same.
std::string upper(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return char(c >= 'a' && c <= 'z' ? c - 32 : c); });
  return out;
}

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Returns a view into the same characters, so the caller's text must outlive it. A text of blanks
// only comes out empty, which parse_accelerator uses to spot missing parts.
std::string_view trim(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

bool is_key_code(std::string_view name) {
  if (equivalents().count(name)) return true;
  for (const char* n : kWithoutEquivalent)
    if (name == n) return true;
  return false;
}

// Upper-case spellings the reader accepts, and the key code each names.
const std::map<std::string, std::string, std::less<>>& upper_names() {
  static const auto table = [] {
    std::map<std::string, std::string, std::less<>> t;
    for (char c = 'A'; c <= 'Z'; ++c) t[std::string(1, c)] = std::string("Key") + c;
    for (char c = '0'; c <= '9'; ++c) t[std::string(1, c)] = std::string("Digit") + c;
    const std::pair<const char*, const char*> punctuation[] = {
        {"`", "Backquote"},    {"-", "Minus"},      {"=", "Equal"},     {"[", "BracketLeft"},
        {"]", "BracketRight"}, {"\\", "Backslash"}, {";", "Semicolon"}, {"'", "Quote"},
        {",", "Comma"},        {".", "Period"},     {"/", "Slash"}};
    for (auto& [k, v] : punctuation) t[k] = v;
    for (auto& [name, c] : equivalents()) {
      (void)c;
      // Makes the code names themselves readable in any letter case: "numpadadd" is raised to
      // "NUMPADADD", which leads back to NumpadAdd.
      t[upper(name)] = name;
    }
    // KeyboardBacklightToggle gets no upper-case spelling, so it is recognised only when written
    // exactly, through is_key_code.
    for (const char* name : kWithoutEquivalent)
      if (std::string_view(name) != "KeyboardBacklightToggle") t[upper(name)] = name;
    // Short and alternative names. The keys must be in upper case, because parse_accelerator
    // raises the text before it looks here; an entry such as "Esc" would never be found.
    const std::pair<const char*, const char*> further[] = {
        {"UP", "ArrowUp"},
        {"DOWN", "ArrowDown"},
        {"LEFT", "ArrowLeft"},
        {"RIGHT", "ArrowRight"},
        {"ESC", "Escape"},
        {"APPS", "ContextMenu"},
        {"MENU", "ContextMenu"},
        {"NUMADD", "NumpadAdd"},
        {"NUMPLUS", "NumpadAdd"},
        {"NUMPADPLUS", "NumpadAdd"},
        {"NUMCLEAR", "NumpadClear"},
        {"NUMDECIMAL", "NumpadDecimal"},
        {"NUMDIVIDE", "NumpadDivide"},
        {"NUMENTER", "NumpadEnter"},
        {"NUMEQUAL", "NumpadEqual"},
        {"NUMMULTIPLY", "NumpadMultiply"},
        {"NUMSUBTRACT", "NumpadSubtract"},
        {"VOLUMEUP", "AudioVolumeUp"},
        {"VOLUMEDOWN", "AudioVolumeDown"},
        {"VOLUMEMUTE", "AudioVolumeMute"},
        {"MYCOMPUTER", "LaunchApp1"},
        {"LAUNCHAPPLICATION1", "LaunchApp1"},
        {"CALCULATOR", "LaunchApp2"},
        {"LAUNCHAPPLICATION2", "LaunchApp2"},
        {"PAUSEBREAK", "Pause"},
        {"LAUNCHMEDIAPLAYER", "MediaSelect"},
    };
    for (auto& [k, v] : further) t[k] = v;
    // Adds "NUM5" beside "NUMPAD5", which came from the code names above; both lead to Numpad5.
    for (char c = '0'; c <= '9'; ++c) t[std::string("NUM") + c] = std::string("Numpad") + c;
    return t;
  }();
  return table;
}

std::string format_error(std::string_view accelerator) {
  return menu_error("Invalid accelerator format: \"" + std::string(accelerator) +
                    "\", an accelerator should have the modifiers first and only one main key, "
                    "for example: \"Shift + Alt + K\"");
}

// Quotes only the key, not the whole accelerator. In the last step of parse_accelerator that is
// the resolved code name, so "CapsLock" is quoted as such even when the page wrote "capslock".
std::string unrecognised(std::string_view key) {
  return menu_error("Couldn't recognize \"" + std::string(key) +
                    "\" as a valid key for accelerator, if you feel like it should be, please "
                    "report this to " +
                    std::string(kReportAddress));
}

}  // namespace

std::string menu_error(std::string_view text) { return "menu error: " + std::string(text); }

// Looks up the exact code name, so "k" or "KEYK" finds nothing; spellings must go through
// parse_accelerator first.
std::optional<char32_t> key_equivalent(std::string_view code) {
  auto it = equivalents().find(code);
  if (it == equivalents().end()) return std::nullopt;
  return it->second;
}

// The prefix is enough: the other known names with "Num", such as NumLock, do not go on with
// "pad".
bool is_keypad_key(std::string_view code) { return code.starts_with("Numpad"); }

// Works from the right: the last "+" separates the key, and the rest is split at each "+" into
// modifiers. "CmdOrCtrl+Shift+K" gives the key text "K" and the modifier text "CmdOrCtrl+Shift",
// and ends as cmd_or_ctrl, shift and the code KeyK. The first failing step decides which error is
// returned, so modifier errors come before key errors.
Result<Accelerator> parse_accelerator(std::string_view given) {
  // 1. Blanks around the whole text do not count; an empty text is no accelerator.
  std::string_view text = trim(given);
  if (text.empty()) return fail(format_error(given));

  // 2. The key follows the last "+"; only blanks after it make "+" the key.
  std::string_view key_text, modifier_text;
  // Keeps "K" apart from "+K". Both have an empty modifier_text, but the second must enter the
  // loop below and fail there on its empty part.
  bool has_modifiers = false;
  size_t last = text.rfind('+');
  if (last == std::string_view::npos) {
    key_text = text;
  } else if (trim(text.substr(last + 1)).empty()) {
    // No table has a spelling for "+", so "Ctrl+" gets through the modifier step and is then
    // refused with "+" as the quoted key.
    key_text = "+";
    // Drops the whole run of "+" signs that touch the last one: "Ctrl++" leaves "Ctrl". A blank
    // ends the run, so "Ctrl+ +" leaves "Ctrl+ ", whose second part is empty and is refused.
    size_t run = last;
    while (run > 0 && text[run - 1] == '+') --run;
    modifier_text = text.substr(0, run);
    has_modifiers = true;
  } else {
    key_text = trim(text.substr(last + 1));
    modifier_text = text.substr(0, last);
    has_modifiers = true;
  }

  // 3. Every part before the key is a modifier name.
  Accelerator out;
  if (has_modifiers) {
    size_t start = 0;
    for (;;) {
      size_t end = modifier_text.find('+', start);
      std::string_view part =
          trim(modifier_text.substr(start, end == std::string_view::npos ? end : end - start));
      // Catches a doubled or leading separator: "Ctrl++K" has the modifier text "Ctrl+", which
      // splits into "Ctrl" and an empty part.
      if (part.empty())
        return fail(
            menu_error("Found empty token while parsing accelerator: " + std::string(given)));
      std::string name = upper(part);
      Modifiers& m = out.modifiers;
      if (name == "ALT" || name == "OPTION") {
        m.alt = true;
      } else if (name == "CTRL" || name == "CONTROL") {
        m.control = true;
      } else if (name == "SHIFT") {
        m.shift = true;
      } else if (name == "CMD" || name == "COMMAND" || name == "META" || name == "SUPER") {
        m.super = true;
      } else if (name == "CMDORCTRL" || name == "CMDORCONTROL" || name == "COMMANDORCTRL" ||
                 name == "COMMANDORCONTROL") {
        // Kept as a flag of its own, because the platforms resolve it differently: mac_shortcut
        // makes it Command, platform_shortcut makes it Control.
        m.cmd_or_ctrl = true;
      } else {
        // A key before the last "+" ends up here, so "K+Shift" and "A+B" are format errors rather
        // than unknown keys.
        return fail(format_error(given));
      }
      if (end == std::string_view::npos) break;
      start = end + 1;
    }
  }

  // 4. The key: known spellings in upper case, then the exact key code names.
  if (auto it = upper_names().find(upper(key_text)); it != upper_names().end()) {
    out.code = it->second;
  } else if (key_text == "OSLeft") {
    // Exact case only, since upper_names has no "OSLEFT". MetaLeft has no key equivalent, so step
    // 5 refuses it and names MetaLeft in the message.
    out.code = "MetaLeft";
  } else if (key_text == "OSRight") {
    out.code = "MetaRight";
  } else if (is_key_code(key_text)) {
    // Every known code but KeyboardBacklightToggle was already found by its upper-case spelling,
    // so this branch is for that one name.
    out.code = std::string(key_text);
  } else {
    return fail(unrecognised(key_text));
  }

  // 5. Only a key with a key equivalent can be a shortcut.
  if (!key_equivalent(out.code)) return fail(unrecognised(out.code));
  // Whatever is returned has a code found in equivalents(), which callers may rely on:
  // mac_shortcut gives a value for it.
  return out;
}

// "CmdOrCtrl+Shift+K" becomes the key 'k' with Command and Shift, 0x100000 | 0x20000 = 0x120000.
std::optional<MacShortcut> mac_shortcut(const Accelerator& a) {
  auto key = key_equivalent(a.code);
  if (!key) return std::nullopt;
  MacShortcut s;
  s.key = *key;
  if (a.modifiers.alt) s.mask |= kMacOption;
  if (a.modifiers.control) s.mask |= kMacControl;
  if (a.modifiers.shift) s.mask |= kMacShift;
  // Both flags mean Command here, so "Cmd+CmdOrCtrl+K" sets the bit once.
  if (a.modifiers.super || a.modifiers.cmd_or_ctrl) s.mask |= kMacCommand;
  // Numpad5 without modifiers gives '5' with the mask 0x200000, while Digit5 gives '5' with 0.
  if (is_keypad_key(a.code)) s.mask |= kMacNumericPad;
  return s;
}

}  // namespace tavorin::families::menu
