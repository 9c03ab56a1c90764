/*
 * Turns the app's menu objects into the menu bars the platform shows and sends them to the runtime
 * and the windows. refresh_menus renders the application menu and the windows' own menus from the
 * registry kept in MenuState, so a change must be in the registry or its objects before a refresh.
 * Rendering walks the object tree depth first under a shared budget of entries and icon bytes.
 * Control comes back in two ways: a toggled check item updates its object and may cause a refresh,
 * and a menu event is posted to the channel found for its id.
 */
#include "families/menu/menus.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace tavorin::families::menu {

std::shared_ptr<MenuState> menu_state(bridge::App& app) {
  return app.state().get_or_put<MenuState>();
}

std::string app_name(const bridge::App& app) { return app.context().identity.name; }

AboutInfo default_about(const bridge::App& app) {
  AboutInfo about;
  about.name = app.context().identity.name;
  about.version = app.context().identity.version.to_string();
  return about;
}

std::shared_ptr<MenuObject> install_default_menu(bridge::App& app) {
  auto state = menu_state(app);
  auto menu = build_default_menu(app_name(app), default_about(app));
  // The menu must be in the registry before refresh_menus runs, as that reads the application menu
  // from there.
  state->registry->record(menu);
  state->registry->set_app_menu(menu);
  refresh_menus(app);
  return menu;
}

platform::MenuShortcut platform_shortcut(const Accelerator& a) {
  platform::MenuShortcut s;
  s.code = a.code;
  // CmdOrCtrl is folded into Control here, so "CmdOrCtrl+K" and "Ctrl+K" give the same shortcut;
  // Super stays separate.
  s.control = a.modifiers.control || a.modifiers.cmd_or_ctrl;
  s.alt = a.modifiers.alt;
  s.shift = a.modifiers.shift;
  s.super = a.modifiers.super;
  return s;
}

namespace {

platform::MenuAction action_of(Predefined kind) {
  using A = platform::MenuAction;
  switch (kind) {
    case Predefined::Copy:
      return A::Copy;
    case Predefined::Cut:
      return A::Cut;
    case Predefined::Paste:
      return A::Paste;
    case Predefined::SelectAll:
      return A::SelectAll;
    case Predefined::Undo:
      return A::Undo;
    case Predefined::Redo:
      return A::Redo;
    case Predefined::Minimize:
      return A::Minimize;
    case Predefined::Maximize:
      return A::Zoom;
    case Predefined::Fullscreen:
      return A::Fullscreen;
    case Predefined::Hide:
      return A::Hide;
    case Predefined::CloseWindow:
      return A::CloseWindow;
    case Predefined::Quit:
      return A::Quit;
    case Predefined::About:
      return A::About;
    case Predefined::HideOthers:
    case Predefined::ShowAll:
    case Predefined::Services:
    case Predefined::BringAllToFront:
      // These have no action to offer here; render also turns their entries off, whatever the
      // object's own enabled flag says.
      return A::Unavailable;
    case Predefined::Separator:
      return A::None;
  }
  return A::None;
}

platform::MenuImage image_of(const MenuIcon& icon) {
  platform::MenuImage image;
  if (icon.system_name) {
    // A system name takes precedence over pixels. If freedesktop_icon has no match, the image
    // stays empty rather than falling back to them.
    if (auto name = freedesktop_icon(*icon.system_name)) image.icon_name = std::string(*name);
    return image;
  }
  image.width = icon.pixels.width;
  image.height = icon.pixels.height;
  image.rgba = icon.pixels.rgba;
  return image;
}

platform::AboutDialog dialog_of(const bridge::App& app, const std::optional<AboutInfo>& info) {
  platform::AboutDialog d;
  if (info) {
    d.name = info->name;
    d.version = info->version;
    d.short_version = info->short_version;
    d.comments = info->comments;
    d.copyright = info->copyright;
    d.license = info->license;
    d.website = info->website;
    d.website_label = info->website_label;
    d.credits = info->credits;
    if (info->authors) d.authors = *info->authors;
    if (info->icon) {
      d.icon_width = info->icon->width;
      d.icon_height = info->icon->height;
      d.icon_rgba = info->icon->rgba;
    }
  }
  // Without an icon of its own the panel shows the application's, as the
  // system does for a missing key.
  if (d.icon_rgba.empty() && app.context().default_window_icon) {
    const auto& icon = *app.context().default_window_icon;
    d.icon_width = icon.width;
    d.icon_height = icon.height;
    d.icon_rgba = icon.rgba;
  }
  return d;
}

// What one menu may still show, counted down over the whole menu: an
// entry, or an image, that stands in many places is copied for each.
struct Budget {
  size_t entries = kMaxMenuEntries;
  size_t icon_bytes = kMaxMenuIconBytes;
};

platform::MenuBar render_children(bridge::App& app, const MenuObject& container, size_t depth,
                                  Budget& left);

platform::MenuEntry render(bridge::App& app, const std::shared_ptr<MenuObject>& object,
                           size_t depth, Budget& left) {
  using T = platform::MenuEntry::Type;
  platform::MenuEntry e;
  e.id = object->id;
  e.text = object->text;
  e.enabled = object->enabled;
  // An icon too big for what is left is dropped while its entry stays, and a smaller one later may
  // still fit. The test before the subtraction keeps the unsigned counter from wrapping.
  if (object->icon && object->icon->pixels.rgba.size() <= left.icon_bytes) {
    left.icon_bytes -= object->icon->pixels.rgba.size();
    e.image = image_of(*object->icon);
  }
  switch (object->kind) {
    case Kind::Menu:
    case Kind::Submenu:
      e.type = T::Submenu;
      e.lists_windows = object->id == kWindowMenuId;
      // Top entries have depth 0. At kMaxMenuDepth a submenu still appears but without children,
      // which also ends the recursion if a menu contains itself.
      if (depth < kMaxMenuDepth) e.children = render_children(app, *object, depth + 1, left);
      break;
    case Kind::Check: {
      e.type = T::Check;
      e.checked = object->checked;
      // The item may show in other places too (the bar and a popup, the
      // application menu in two windows): those are redrawn with the new
      // state, once the toolkit is done with the item it toggled.
      std::weak_ptr<MenuObject> weak = object;
      // The weak pointer keeps the callback from holding the object alive; app is held by
      // reference and must outlive the entry.
      e.on_toggled = [&app, weak](bool checked) {
        auto o = weak.lock();
        if (!o) return;
        // Stored before the refresh is posted, so the redraw already shows the new state.
        o->checked = checked;
        app.runtime().post([&app, weak] {
          if (auto shown = weak.lock()) refresh_if_shown(app, *shown);
        });
      };
      break;
    }
    case Kind::Predefined:
      if (object->predefined == Predefined::Separator) {
        e.type = T::Separator;
        break;
      }
      e.action = action_of(object->predefined);
      if (e.action == platform::MenuAction::Unavailable) e.enabled = false;
      if (object->predefined == Predefined::About) {
        e.about = dialog_of(app, object->about);
        // An oversized icon is cleared first, so the subtraction below takes 0 and cannot wrap.
        if (e.about->icon_rgba.size() > left.icon_bytes) e.about->icon_rgba.clear();
        left.icon_bytes -= e.about->icon_rgba.size();
      }
      break;
    case Kind::MenuItem:
    case Kind::Icon:
      break;
  }
  if (object->accelerator) {
    e.shortcut = platform_shortcut(*object->accelerator);
    // Control+Command+F collapses to Control+F here; full screen is F11 on
    // Linux desktops.
    if (object->kind == Kind::Predefined && object->predefined == Predefined::Fullscreen)
      e.shortcut = platform::MenuShortcut{"F11"};
  }
  return e;
}

platform::MenuBar render_children(bridge::App& app, const MenuObject& container, size_t depth,
                                  Budget& left) {
  platform::MenuBar out;
  out.reserve(std::min(container.children.size(), left.entries));
  for (const auto& child : container.children) {
    // The budget is spent depth first: with 3 entries left, a submenu with two children uses them
    // all and its next sibling is left out.
    if (left.entries == 0) break;
    --left.entries;
    out.push_back(render(app, child, depth, left));
  }
  return out;
}

}  // namespace

platform::MenuBar render_items(bridge::App& app, const MenuObject& container) {
  // A fresh budget for each call, so the application menu and a window's own menu have the full
  // limits to themselves.
  Budget left;
  return render_children(app, container, 0, left);
}

void refresh_menus(bridge::App& app) {
  auto state = menu_state(app);
  auto app_menu = state->registry->app_menu();
  std::optional<platform::MenuBar> bar;
  if (app_menu) bar = render_items(app, *app_menu);
  app.runtime().set_application_menu(std::move(bar));
  for (auto& [label, menu] : state->registry->window_menus()) {
    auto window = app.registry().window(label);
    if (!window) continue;
    std::optional<platform::MenuBar> own;
    if (menu) own = render_items(app, *menu);
    (void)window->window->set_window_menu(std::move(own));
  }
}

// Redraws all the menus, not just the one that holds the object, and does nothing when the object
// is in none of them. Only the application menu and the window menus are searched.
void refresh_if_shown(bridge::App& app, const MenuObject& changed) {
  auto state = menu_state(app);
  bool shown = false;
  if (auto menu = state->registry->app_menu()) shown = menu->holds(changed);
  for (auto& [label, menu] : state->registry->window_menus())
    if (!shown && menu) shown = menu->holds(changed);
  if (shown) refresh_menus(app);
}

void deliver_menu_event(bridge::App& app, const std::string& id) {
  auto state = app.state().try_get<MenuState>();
  // Without menu state there is no channel to post to, so the event is dropped, as it is for an id
  // without a channel.
  if (!state) return;
  if (auto channel = state->channels->find(id)) channel->post(nlohmann::json(id));
}

}  // namespace tavorin::families::menu
