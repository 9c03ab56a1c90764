/*
 * Builds menu trees, guards how they are joined, and tears them down without deep recursion.
 * Objects come from make_predefined or the constructor, and insert_items joins them under a
 * container after refusing cycles and excess depth. An object given a channel through listen
 * leaves an entry in MenuChannels under its id and serial, and its destructor takes that entry out
 * again. MenuRegistry finds menus by id through weak pointers, while its application and window
 * slots own theirs. Both stores guard their maps with a mutex of their own; the trees have no lock
 * and rely on staying on the main thread.
 */
#include "families/menu/model.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "support/fatal.h"

namespace tavorin::families::menu {

namespace {

// Feeds generated ids only. A page may choose the same text for an object of its own, so an id
// alone does not identify an object.
std::atomic<uint32_t> id_counter{0};
// Stepped by the MenuObject constructor even when the id was given, so two objects with one id
// still differ.
std::atomic<uint64_t> serial_counter{1};

// Read in both directions, by kind_name and kind_from_name. A Kind added without a row would get
// an empty name, and no page could ask for it.
constexpr std::pair<Kind, std::string_view> kKinds[] = {
    {Kind::Menu, "Menu"},       {Kind::MenuItem, "MenuItem"}, {Kind::Predefined, "Predefined"},
    {Kind::Submenu, "Submenu"}, {Kind::Check, "Check"},       {Kind::Icon, "Icon"},
};

// About has no row, so the text "About" is not accepted as a predefined name; that kind is reached
// through its object form.
constexpr std::pair<Predefined, std::string_view> kPredefined[] = {
    {Predefined::Separator, "Separator"},
    {Predefined::Copy, "Copy"},
    {Predefined::Cut, "Cut"},
    {Predefined::Paste, "Paste"},
    {Predefined::SelectAll, "SelectAll"},
    {Predefined::Undo, "Undo"},
    {Predefined::Redo, "Redo"},
    {Predefined::Minimize, "Minimize"},
    {Predefined::Maximize, "Maximize"},
    {Predefined::Fullscreen, "Fullscreen"},
    {Predefined::Hide, "Hide"},
    {Predefined::HideOthers, "HideOthers"},
    {Predefined::ShowAll, "ShowAll"},
    {Predefined::CloseWindow, "CloseWindow"},
    {Predefined::Quit, "Quit"},
    {Predefined::Services, "Services"},
    {Predefined::BringAllToFront, "BringAllToFront"},
};

// System image names, with the freedesktop icon-theme name where the
// freedesktop icon naming standard has one that means the same.
constexpr std::pair<std::string_view, std::string_view> kSystemImages[] = {
    {"Add", "list-add"},
    {"Advanced", "preferences-other"},
    {"Bluetooth", "bluetooth"},
    {"Bookmarks", "user-bookmarks"},
    {"Caution", "dialog-warning"},
    {"ColorPanel", ""},
    {"ColumnView", ""},
    {"Computer", "computer"},
    {"EnterFullScreen", "view-fullscreen"},
    {"Everyone", "system-users"},
    {"ExitFullScreen", "view-restore"},
    {"FlowView", ""},
    {"Folder", "folder"},
    {"FolderBurnable", ""},
    {"FolderSmart", "folder-saved-search"},
    {"FollowLinkFreestanding", "go-jump"},
    {"FontPanel", "preferences-desktop-font"},
    {"GoLeft", "go-previous"},
    {"GoRight", "go-next"},
    {"Home", "go-home"},
    {"IChatTheater", ""},
    {"IconView", ""},
    {"Info", "dialog-information"},
    {"InvalidDataFreestanding", "dialog-error"},
    {"LeftFacingTriangle", ""},
    {"ListView", ""},
    {"LockLocked", "changes-prevent"},
    {"LockUnlocked", "changes-allow"},
    {"MenuMixedState", ""},
    {"MenuOnState", ""},
    {"MobileMe", ""},
    {"MultipleDocuments", ""},
    {"Network", "network-workgroup"},
    {"Path", ""},
    {"PreferencesGeneral", "preferences-system"},
    {"QuickLook", ""},
    {"RefreshFreestanding", "view-refresh"},
    {"Refresh", "view-refresh"},
    {"Remove", "list-remove"},
    {"RevealFreestanding", "edit-find"},
    {"RightFacingTriangle", ""},
    {"Share", ""},
    {"Slideshow", "x-office-presentation"},
    {"SmartBadge", ""},
    {"StatusAvailable", "user-available"},
    {"StatusNone", "user-offline"},
    {"StatusPartiallyAvailable", "user-away"},
    {"StatusUnavailable", "user-busy"},
    {"StopProgressFreestanding", "process-stop"},
    {"StopProgress", "process-stop"},
    {"TrashEmpty", "user-trash"},
    {"TrashFull", "user-trash-full"},
    {"User", "avatar-default"},
    {"UserAccounts", "system-users"},
    {"UserGroup", "system-users"},
    {"UserGuest", "avatar-default"},
};
// Rows with an empty icon name count too, since is_system_image has to accept those names as well.
static_assert(std::size(kSystemImages) == 56);

// cmd_or_ctrl is set on every shortcut and the flags add to it: shortcut("KeyZ", true) is
// cmd_or_ctrl with shift and KeyZ, as Redo uses it.
Accelerator shortcut(std::string code, bool shift = false, bool option = false,
                     bool control = false) {
  Accelerator a;
  a.code = std::move(code);
  a.modifiers.cmd_or_ctrl = true;
  a.modifiers.shift = shift;
  a.modifiers.alt = option;
  a.modifiers.control = control;
  return a;
}

}  // namespace

std::string_view kind_name(Kind kind) {
  for (auto& [k, name] : kKinds)
    if (k == kind) return name;
  // The six enumerators all have a row, so only a value outside the enum gets this far.
  return "";
}

// The match is exact and case-sensitive: "Submenu" is found, "submenu" gives nullopt.
std::optional<Kind> kind_from_name(std::string_view name) {
  for (auto& [k, n] : kKinds)
    if (n == name) return k;
  return std::nullopt;
}

bool is_container(Kind kind) { return kind == Kind::Menu || kind == Kind::Submenu; }

std::optional<Predefined> predefined_from_name(std::string_view name) {
  for (auto& [k, n] : kPredefined)
    if (n == name) return k;
  return std::nullopt;
}

bool is_system_image(std::string_view name) {
  for (auto& [n, icon] : kSystemImages)
    if (n == name) return true;
  return false;
}

// An unknown name and a known one without an icon both give nullopt: "Folder" answers "folder",
// while "Share" answers nullopt although is_system_image accepts it. The view points at a string
// literal, so it outlives the argument.
std::optional<std::string_view> freedesktop_icon(std::string_view system_name) {
  for (auto& [n, icon] : kSystemImages)
    if (n == system_name && !icon.empty()) return icon;
  return std::nullopt;
}

// fetch_add answers the value before the step, so the first id is "0" and the next "1".
std::string next_generated_id() { return std::to_string(id_counter.fetch_add(1)); }

// "Cu&t" becomes "Cut" and "A && B" becomes "A & B". A single "&" is dropped wherever it stands,
// also at the very end.
std::string strip_mnemonics(std::string_view title) {
  std::string out;
  for (size_t i = 0; i < title.size(); ++i) {
    if (title[i] == '&') {
      // The length is tested first, so a final "&" does not cause a read past the end. In "&&&x"
      // the first two make one "&" and the third is a mnemonic mark, which gives "&x".
      if (i + 1 < title.size() && title[i + 1] == '&') {
        out += '&';
        ++i;
      }
      continue;
    }
    out += title[i];
  }
  return out;
}

std::string app_titled(std::string_view word, std::string_view app_name) {
  // all_of is true for an empty range, so an empty name counts as blank. Comparing characters
  // directly keeps the result independent of the locale.
  bool blank = std::all_of(app_name.begin(), app_name.end(),
                           [](unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); });
  if (blank) return std::string(word);
  // Only the name is escaped: "Quit" with the name "A&B" gives "Quit A&&B".
  return std::string(word) + " " + literal_title(app_name);
}

std::string literal_title(std::string_view text) {
  std::string out;
  for (char c : text) {
    // Doubling is the exact inverse of strip_mnemonics, which turns each pair back into one "&".
    if (c == '&') out += '&';
    out += c;
  }
  return out;
}

// The name matters only for Hide, Quit and About. With no default label, a compiler that warns
// about unhandled enumerators can point out a kind added later.
std::string builtin_title(Predefined kind, std::string_view app_name) {
  switch (kind) {
    case Predefined::Separator:
      return "";
    case Predefined::Copy:
      return "&Copy";
    case Predefined::Cut:
      return "Cu&t";
    case Predefined::Paste:
      return "&Paste";
    case Predefined::SelectAll:
      return "Select &All";
    case Predefined::Undo:
      return "Undo";
    case Predefined::Redo:
      return "Redo";
    case Predefined::Minimize:
      return "&Minimize";
    case Predefined::Maximize:
      return "Zoom";
    case Predefined::Fullscreen:
      return "Toggle Full Screen";
    case Predefined::Hide:
      return app_titled("Hide", app_name);
    case Predefined::HideOthers:
      return "Hide Others";
    case Predefined::ShowAll:
      return "Show All";
    case Predefined::CloseWindow:
      return "C&lose Window";
    case Predefined::Quit:
      return app_titled("Quit", app_name);
    case Predefined::Services:
      return "Services";
    case Predefined::BringAllToFront:
      return "Bring All to Front";
    case Predefined::About:
      return app_titled("About", app_name);
  }
  return "";
}

std::optional<Accelerator> predefined_accelerator(Predefined kind) {
  switch (kind) {
    case Predefined::Copy:
      return shortcut("KeyC");
    case Predefined::Cut:
      return shortcut("KeyX");
    case Predefined::Paste:
      return shortcut("KeyV");
    case Predefined::SelectAll:
      return shortcut("KeyA");
    case Predefined::Undo:
      return shortcut("KeyZ");
    case Predefined::Redo:
      return shortcut("KeyZ", true);
    case Predefined::Minimize:
      return shortcut("KeyM");
    case Predefined::Fullscreen:
      return shortcut("KeyF", false, false, true);
    case Predefined::Hide:
      return shortcut("KeyH");
    case Predefined::HideOthers:
      return shortcut("KeyH", false, true);
    case Predefined::CloseWindow:
      return shortcut("KeyW");
    case Predefined::Quit:
      return shortcut("KeyQ");
    // Separator, Maximize, ShowAll, Services, BringAllToFront and About have no shortcut.
    default:
      return std::nullopt;
  }
}

MenuObject::MenuObject(Kind k, std::string i)
    : kind(k), id(std::move(i)), serial(serial_counter.fetch_add(1)) {}

namespace {
// The children of objects being torn down on this thread, waiting their
// turn. A tree is only bounded in depth where it is added whole: a page can
// also grow a chain one level at a time from its far end, and releasing
// such a chain child by child from each destructor would take a stack
// frame a level.
thread_local std::vector<std::shared_ptr<MenuObject>>* orphans = nullptr;
}  // namespace

// The outermost destructor on a thread owns the queue and loops over it; a destructor started from
// that loop finds `orphans` set, hands over its children and returns. For a chain A > B > C, ~A
// resets B, ~B queues C, and the loop then resets C, so two destructors are nested however long
// the chain is.
MenuObject::~MenuObject() {
  // The weak pointer is empty when no channel was ever set or the store went first; then there is
  // no entry to take out.
  if (auto channels = channels_.lock()) channels->release(id, serial);
  if (orphans) {
    for (auto& c : children) orphans->push_back(std::move(c));
    return;
  }
  std::vector<std::shared_ptr<MenuObject>> queue = std::move(children);
  orphans = &queue;
  while (!queue.empty()) {
    // Taken out of the queue before it is released: the release can run a destructor that pushes
    // onto the queue and moves its storage. If the child has other owners, only this reference
    // goes and its children stay with it.
    auto last = std::move(queue.back());
    queue.pop_back();
    last.reset();  // its own children join the queue
  }
  // Must be cleared before `queue` goes out of scope, or the next destructor on this thread would
  // push into a dead vector.
  orphans = nullptr;
}

void MenuObject::listen(const std::shared_ptr<MenuChannels>& channels,
                        bridge::PageChannel channel) {
  // The serial goes in with the id, so when a later object registers the same id, the destructor
  // of this one leaves the newer entry alone.
  channels->set(id, serial, std::move(channel));
  channels_ = channels;
}

std::string too_deep_error() {
  return menu_error("Submenus nest at most " + std::to_string(kMaxMenuDepth) + " levels deep");
}

// Compares addresses, not ids, and keeps its own stack, so a long chain costs heap memory rather
// than call frames.
bool MenuObject::holds(const MenuObject& other) const {
  std::unordered_set<const MenuObject*> seen{this};
  std::vector<const MenuObject*> todo{this};
  while (!todo.empty()) {
    const MenuObject* o = todo.back();
    todo.pop_back();
    // Also true in the first round, for the object itself; this is how insert_items refuses to put
    // a submenu straight into itself.
    if (o == &other) return true;
    for (const auto& c : o->children)
      if (seen.insert(c.get()).second) todo.push_back(c.get());
  }
  return false;
}

namespace {

// Memoised by object. A value cut short below kMaxMenuDepth can only be
// reused once some path has already gone past the limit, so the answer
// stays over it.
size_t height_below(const MenuObject& o, size_t depth,
                    std::unordered_map<const MenuObject*, size_t>& known) {
  // Without the memo, a submenu listed twice on each of 30 levels would be walked 2^30 times.
  if (auto it = known.find(&o); it != known.end()) return it->second;
  size_t most = 0;
  // Stops the recursion one level past the limit. In a chain of 100 levels the object at depth 65
  // answers 0, and the start therefore 65, which is enough to be refused.
  if (depth <= kMaxMenuDepth)
    for (const auto& c : o.children) most = std::max(most, 1 + height_below(*c, depth + 1, known));
  known.emplace(&o, most);
  return most;
}

}  // namespace

// The memo lives for one call, because children may change between calls.
size_t MenuObject::height() const {
  std::unordered_map<const MenuObject*, size_t> known;
  return height_below(*this, 0, known);
}

std::shared_ptr<MenuObject> MenuObject::child(std::string_view want) const {
  // Siblings may share an id; the first one in order wins.
  for (const auto& c : children)
    if (c->id == want) return c;
  return nullptr;
}

std::shared_ptr<MenuObject> make_predefined(Predefined kind, std::optional<std::string> text,
                                            std::string_view app_name,
                                            std::optional<AboutInfo> about) {
  auto item = std::make_shared<MenuObject>(Kind::Predefined, next_generated_id());
  item->predefined = kind;
  // An empty text counts as given and leaves the item without a title; only an absent one brings
  // in the built-in title.
  item->text = text ? std::move(*text) : builtin_title(kind, app_name);
  item->accelerator = predefined_accelerator(kind);
  if (kind == Predefined::About) item->about = std::move(about);
  return item;
}

// Both checks run over all the items before the container is touched. `items` must not be the
// container's own children, because vector::insert does not accept a range from the vector itself.
Result<void> insert_items(MenuObject& container, size_t position,
                          const std::vector<std::shared_ptr<MenuObject>>& items) {
  for (const auto& item : items)
    if (is_container(item->kind) && item->holds(container))
      return fail(
          menu_error("Adding this submenu would create a cycle; a submenu cannot contain itself"));
  // The extra 1 is the step from the container to the item: a submenu of height 63 makes 64 and
  // passes, one of height 64 is refused. Levels above the container are not counted.
  for (const auto& item : items)
    if (item->height() + 1 > kMaxMenuDepth) return fail(too_deep_error());
  // A position of 10 among 3 children becomes 3, an append; without the clamp the iterator would
  // lie past the end.
  position = std::min(position, container.children.size());
  container.children.insert(container.children.begin() + std::ptrdiff_t(position), items.begin(),
                            items.end());
  return {};
}

void MenuChannels::set(const std::string& id, uint64_t serial, bridge::PageChannel channel) {
  std::lock_guard lock(mutex_);
  entries_.insert_or_assign(id, Entry{serial, std::move(channel)});
}

void MenuChannels::release(const std::string& id, uint64_t serial) {
  std::optional<bridge::PageChannel> gone;  // its end notice goes out after the lock
  {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(id);
    // Say object 5 registered "save" and object 9 then took the id over: the entry holds serial 9,
    // so the end of object 5 changes nothing.
    if (it == entries_.end() || it->second.serial != serial) return;
    // Moved out first, or erase would end the channel while the mutex is held.
    gone = std::move(it->second.channel);
    entries_.erase(it);
  }
}

void MenuChannels::drop_webview(const std::string& webview_label) {
  std::vector<bridge::PageChannel> gone;  // their end notices go out after the lock
  // Locals go in reverse order, so the lock declared after `gone` is let go before the channels
  // end. Swapping the two lines would end them under the mutex.
  std::lock_guard lock(mutex_);
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (it->second.channel.webview_label() == webview_label) {
      gone.push_back(std::move(it->second.channel));
      it = entries_.erase(it);
    } else {
      ++it;
    }
  }
}

size_t MenuChannels::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

std::optional<bridge::PageChannel> MenuChannels::find(const std::string& id) const {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(id);
  if (it == entries_.end()) return std::nullopt;
  // A copy, so the caller can use the channel without the lock, even if the entry is dropped
  // meanwhile.
  return it->second.channel;
}

void MenuRegistry::record(const std::shared_ptr<MenuObject>& menu) {
  std::lock_guard lock(mutex_);
  // Entries of menus that have died are swept on each record, which keeps the map from growing
  // with menus long gone.
  for (auto it = menus_.begin(); it != menus_.end();)
    it = it->second.expired() ? menus_.erase(it) : std::next(it);
  menus_[menu->id] = menu;
}

std::shared_ptr<MenuObject> MenuRegistry::find(const std::string& id) const {
  std::lock_guard lock(mutex_);
  auto it = menus_.find(id);
  // A menu that has died but is not yet swept answers null, like an unknown id.
  return it == menus_.end() ? nullptr : it->second.lock();
}

std::shared_ptr<MenuObject> MenuRegistry::app_menu() const {
  std::lock_guard lock(mutex_);
  return app_menu_;
}

// The old menu leaves through the return value. If that was its last reference, it is torn down in
// the caller, after this lock is released.
std::shared_ptr<MenuObject> MenuRegistry::set_app_menu(std::shared_ptr<MenuObject> menu) {
  std::lock_guard lock(mutex_);
  std::swap(app_menu_, menu);
  return menu;
}

std::shared_ptr<MenuObject> MenuRegistry::window_menu(const std::string& label) const {
  std::lock_guard lock(mutex_);
  auto it = window_menus_.find(label);
  return it == window_menus_.end() ? nullptr : it->second;
}

std::shared_ptr<MenuObject> MenuRegistry::set_window_menu(const std::string& label,
                                                          std::shared_ptr<MenuObject> menu) {
  std::lock_guard lock(mutex_);
  // The first use of a label creates an empty slot, so the swap answers null for a window that had
  // no menu.
  auto& slot = window_menus_[label];
  std::swap(slot, menu);
  return menu;
}

std::map<std::string, std::shared_ptr<MenuObject>> MenuRegistry::window_menus() const {
  std::lock_guard lock(mutex_);
  // A copy of the map: the caller walks it without the lock, and the menus in it stay alive
  // meanwhile.
  return window_menus_;
}

void MenuRegistry::drop_window(const std::string& label) {
  std::shared_ptr<MenuObject> gone;  // released after the lock
  std::lock_guard lock(mutex_);
  if (auto it = window_menus_.find(label); it != window_menus_.end()) {
    gone = std::move(it->second);
    window_menus_.erase(it);
  }
}

std::shared_ptr<MenuObject> build_default_menu(std::string_view app_name, const AboutInfo& about) {
  auto submenu = [](std::string id, std::string title,
                    std::vector<std::shared_ptr<MenuObject>> items) {
    auto s = std::make_shared<MenuObject>(Kind::Submenu, std::move(id));
    s->text = std::move(title);
    // Set directly, without insert_items: the objects are new and the tree is shallow, so neither
    // a cycle nor excess depth can arise.
    s->children = std::move(items);
    return s;
  };
  auto item = [&](Predefined kind) { return make_predefined(kind, std::nullopt, app_name); };

  // Build order: items before the submenu that holds them, the menu last.
  auto minimize = item(Predefined::Minimize);
  auto zoom = item(Predefined::Maximize);
  auto window_separator = item(Predefined::Separator);
  auto window_close = item(Predefined::CloseWindow);
  auto window = submenu(std::string(kWindowMenuId), "Window",
                        {minimize, zoom, window_separator, window_close});
  // The Window and Help submenus have fixed ids and take nothing from the counter. Two default
  // menus therefore share these ids and differ by serial.
  auto help = submenu(std::string(kHelpMenuId), "Help", {});

  auto about_item = make_predefined(Predefined::About, std::nullopt, app_name, about);
  std::vector<std::shared_ptr<MenuObject>> app_items{about_item};
  for (auto kind :
       {Predefined::Separator, Predefined::Services, Predefined::Separator, Predefined::Hide,
        Predefined::HideOthers, Predefined::Separator, Predefined::Quit})
    app_items.push_back(item(kind));
  auto app = submenu(next_generated_id(), literal_title(app_name), std::move(app_items));

  auto file_close = item(Predefined::CloseWindow);
  auto file = submenu(next_generated_id(), "File", {file_close});
  std::vector<std::shared_ptr<MenuObject>> edit_items;
  for (auto kind : {Predefined::Undo, Predefined::Redo, Predefined::Separator, Predefined::Cut,
                    Predefined::Copy, Predefined::Paste, Predefined::SelectAll})
    edit_items.push_back(item(kind));
  auto edit = submenu(next_generated_id(), "Edit", std::move(edit_items));
  auto fullscreen = item(Predefined::Fullscreen);
  auto view = submenu(next_generated_id(), "View", {fullscreen});

  auto menu = std::make_shared<MenuObject>(Kind::Menu, next_generated_id());
  // This is the order of display, independent of the build order above.
  menu->children = {app, file, edit, view, window, help};
  return menu;
}

}  // namespace tavorin::families::menu
