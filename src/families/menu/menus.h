#pragma once
// The application's menus at run time: the shared menu state, showing the
// menus through the platform, and delivering activations to page channels.

#include <memory>
#include <string>

#include "bridge/app.h"
#include "families/menu/model.h"
#include "platform/platform.h"

namespace tavorin::families::menu {

// Shared state, in the application's StateStore.
struct MenuState {
  std::shared_ptr<MenuRegistry> registry = std::make_shared<MenuRegistry>();
  std::shared_ptr<MenuChannels> channels = std::make_shared<MenuChannels>();
};
// Puts the menu state into the StateStore unless it is there; answers it.
std::shared_ptr<MenuState> menu_state(bridge::App& app);

// The About information of the default menu: the product name and version.
AboutInfo default_about(const bridge::App& app);
// The application's name as the menus show it.
std::string app_name(const bridge::App& app);

// Builds the default menu, records it and installs it as the application
// menu. Main thread.
std::shared_ptr<MenuObject> install_default_menu(bridge::App& app);

// How the platform shows a menu or submenu's items. Items without meaning
// on this platform (Services, Hide Others, Show All, Bring All to Front)
// are shown insensitive.
platform::MenuBar render_items(bridge::App& app, const MenuObject& container);
platform::MenuShortcut platform_shortcut(const Accelerator& accelerator);

// Shows the application menu and every window menu as they are now; called
// after each change to a menu object. Main thread.
void refresh_menus(bridge::App& app);
// The same, only when the changed object is in a menu on screen.
void refresh_if_shown(bridge::App& app, const MenuObject& changed);

// A menu event: the id goes to the channel registered for it, if any.
void deliver_menu_event(bridge::App& app, const std::string& id);

}  // namespace tavorin::families::menu
