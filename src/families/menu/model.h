#pragma once
// The menu object model: menus, submenus and their items, the ids they are
// named by, the built-in titles and shortcuts of the predefined items, the
// About information, and which page channel hears of each activation.
//
// Menu objects are created and changed on the main thread only.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/channel.h"
#include "bridge/resources.h"
#include "families/menu/accelerator.h"
#include "support/result.h"

namespace tavorin::families::menu {

enum class Kind { Menu, MenuItem, Predefined, Submenu, Check, Icon };
std::string_view kind_name(Kind kind);
std::optional<Kind> kind_from_name(std::string_view name);
bool is_container(Kind kind);  // Menu or Submenu

enum class Predefined {
  Separator,
  Copy,
  Cut,
  Paste,
  SelectAll,
  Undo,
  Redo,
  Minimize,
  Maximize,
  Fullscreen,
  Hide,
  HideOthers,
  ShowAll,
  CloseWindow,
  Quit,
  Services,
  BringAllToFront,
  About,
};
// The wire name of every kind but About, which is an object on the wire.
std::optional<Predefined> predefined_from_name(std::string_view name);

struct RgbaIcon {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgba;
};

// The icon of an item or submenu: a system image by name, or pixels.
struct MenuIcon {
  std::optional<std::string> system_name;
  RgbaIcon pixels;
};
// The 56 system image names.
bool is_system_image(std::string_view name);
// The freedesktop icon-theme name standing for a system image, or nullopt
// where the theme has none (such an item shows no image).
std::optional<std::string_view> freedesktop_icon(std::string_view system_name);

// What the About panel shows; unset fields are left out.
struct AboutInfo {
  std::optional<std::string> name, version, short_version;
  std::optional<std::vector<std::string>> authors;
  std::optional<std::string> comments, copyright, license, website, website_label, credits;
  std::optional<RgbaIcon> icon;
};

// The text of a generated id: the process-wide counter from 0, one step for
// every object created without an id of its own.
std::string next_generated_id();

// Titles: "&" marks a mnemonic, "&&" is a literal "&".
std::string strip_mnemonics(std::string_view title);
// The text as a title that shows it unchanged: every "&" doubled.
std::string literal_title(std::string_view text);
// "About", "Hide", "Quit" followed by the application's name, its "&"
// doubled; the bare word when the name is empty or blank.
std::string app_titled(std::string_view word, std::string_view app_name);
std::string builtin_title(Predefined kind, std::string_view app_name);
// The macOS shortcut of a predefined kind, as an accelerator.
std::optional<Accelerator> predefined_accelerator(Predefined kind);

class MenuChannels;

// How deep submenus may nest. Deeper trees are refused when they are added
// whole, cut off where they are walked and torn down without recursion, so
// no page can exhaust the stack.
inline constexpr size_t kMaxMenuDepth = 64;
// How many entries one menu shows at most. A submenu may stand in several
// places at once, so a few dozen objects can stand for more entries than
// memory holds; entries past this many are left out.
inline constexpr size_t kMaxMenuEntries = 4096;
// The same for the pixels of item images, copied for every place they show.
inline constexpr size_t kMaxMenuIconBytes = size_t(64) << 20;
std::string too_deep_error();

class MenuObject : public bridge::Resource, public std::enable_shared_from_this<MenuObject> {
 public:
  MenuObject(Kind kind, std::string id);
  ~MenuObject() override;

  const Kind kind;
  const std::string id;
  const uint64_t serial;  // tells objects with the same id apart
  std::string text;
  bool enabled = true;
  bool checked = false;
  std::optional<Accelerator> accelerator;
  std::optional<MenuIcon> icon;
  Predefined predefined = Predefined::Separator;
  std::optional<AboutInfo> about;  // Predefined About
  std::vector<std::shared_ptr<MenuObject>> children;

  // Activations of this object go to the channel; the registration goes
  // when the object does (unless another object took the id since).
  void listen(const std::shared_ptr<MenuChannels>& channels, bridge::PageChannel channel);

  // Whether `other` is this object or sits anywhere inside it. Both walks
  // visit a shared submenu once, however many places it stands in.
  bool holds(const MenuObject& other) const;
  // Levels of submenus below this object, counted up to kMaxMenuDepth + 1.
  size_t height() const;
  // The direct child with that id, or null.
  std::shared_ptr<MenuObject> child(std::string_view id) const;

 private:
  std::weak_ptr<MenuChannels> channels_;
};

// Creates a predefined item with its built-in title (or `text`).
std::shared_ptr<MenuObject> make_predefined(Predefined kind, std::optional<std::string> text,
                                            std::string_view app_name,
                                            std::optional<AboutInfo> about = std::nullopt);

// Adds `items` to a menu or submenu from `position` on (clamped to the end).
// Fails without change when one of them is a submenu that holds the
// container.
Result<void> insert_items(MenuObject& container, size_t position,
                          const std::vector<std::shared_ptr<MenuObject>>& items);

// Menu channels: object id -> the page channel that receives its
// activations. One lock, held for each registration, removal or look-up.
class MenuChannels {
 public:
  void set(const std::string& id, uint64_t serial, bridge::PageChannel channel);
  void release(const std::string& id, uint64_t serial);
  std::optional<bridge::PageChannel> find(const std::string& id) const;
  // The channels of one web view's pages: its document was replaced (or it
  // went), and none of them has a page to reach any more. The items stay
  // in their menus without them.
  void drop_webview(const std::string& webview_label);
  size_t size() const;

 private:
  struct Entry {
    uint64_t serial;
    bridge::PageChannel channel;
  };
  mutable std::mutex mutex_;
  std::map<std::string, Entry, std::less<>> entries_;
};

// Every menu created so far, by id, and the menus in the application and
// window slots. One lock, held for one operation.
class MenuRegistry {
 public:
  void record(const std::shared_ptr<MenuObject>& menu);
  std::shared_ptr<MenuObject> find(const std::string& id) const;
  std::shared_ptr<MenuObject> app_menu() const;
  // Answers the menu it replaced.
  std::shared_ptr<MenuObject> set_app_menu(std::shared_ptr<MenuObject> menu);
  std::shared_ptr<MenuObject> window_menu(const std::string& label) const;
  std::shared_ptr<MenuObject> set_window_menu(const std::string& label,
                                              std::shared_ptr<MenuObject> menu);
  std::map<std::string, std::shared_ptr<MenuObject>> window_menus() const;
  void drop_window(const std::string& label);

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::weak_ptr<MenuObject>> menus_;
  std::shared_ptr<MenuObject> app_menu_;
  std::map<std::string, std::shared_ptr<MenuObject>> window_menus_;
};

inline constexpr std::string_view kWindowMenuId = "__shell_window_menu__";
inline constexpr std::string_view kHelpMenuId = "__shell_help_menu__";

// The default application menu, its objects taking generated ids in build
// order. About carries the product name and version.
std::shared_ptr<MenuObject> build_default_menu(std::string_view app_name, const AboutInfo& about);

}  // namespace tavorin::families::menu
