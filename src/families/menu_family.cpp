// The menu family: the page builds native menus, changes them, shows them as
// context menus or as the application or window menu, and hears through a
// page channel when the user chooses one of its items.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "families/common.h"
#include "families/families.h"
#include "families/geometry.h"
#include "families/image.h"
#include "families/menu/menus.h"

namespace tavorin::families {

using menu::Kind;
using menu::MenuObject;
using nlohmann::json;

namespace {

// Answered both for a name that is no kind at all and for a real kind the command does not accept.
constexpr std::string_view kUnexpectedKind = "Unexpected menu kind";
constexpr std::string_view kNoVariant =
    "data did not match any variant of untagged enum MenuItemDescription";

using Object = std::shared_ptr<MenuObject>;

// The kinds each command accepts.
const std::vector<Kind> kContainers = {Kind::Menu, Kind::Submenu};
// Menu is left out: `new` gives a Menu no text either.
const std::vector<Kind> kTitled = {Kind::MenuItem, Kind::Predefined, Kind::Submenu, Kind::Check,
                                   Kind::Icon};
// Predefined is left out, so asking for or setting the enabled state of such an item fails with
// kUnexpectedKind.
const std::vector<Kind> kEnablable = {Kind::MenuItem, Kind::Submenu, Kind::Check, Kind::Icon};
// The same three kinds for which `new` reads an accelerator.
const std::vector<Kind> kWithShortcut = {Kind::MenuItem, Kind::Check, Kind::Icon};
const std::vector<Kind> kWithIcon = {Kind::Icon, Kind::Submenu};
const std::vector<Kind> kAnyKind = {Kind::Menu,    Kind::MenuItem, Kind::Predefined,
                                    Kind::Submenu, Kind::Check,    Kind::Icon};

// Building objects for one command: the handlers of new objects are
// registered only once the whole command has succeeded, and only while the
// calling document is shown. A command that came in before the next
// document committed runs after that commit (both on the main thread); its
// handlers would be kept for a page that never asked for them.
struct Build {
  // Both references are borrowed, so a Build must not outlive the command call that made it.
  bridge::App& app;
  const access::AuthorisedRequest& request;
  // Goes into the failure texts, so that an error deep inside a description still names the
  // argument it came in.
  std::string key;  // the argument the descriptions came in
  // Each pair shares ownership of its object, which stays alive until commit even if nothing else
  // holds it yet.
  std::vector<std::pair<Object, bridge::PageChannel>> handlers;
  // Raised and lowered by read_item around its nested read_items call.
  size_t depth = 0;  // submenu descriptions inside submenu descriptions

  // Belongs after the last step that can fail. A command that returns early drops the Build, and
  // its channels go unregistered; so do those whose document is no longer shown.
  void commit() {
    auto channels = menu::menu_state(app)->channels;
    for (auto& [object, channel] : handlers)
      if (channel.document_shown()) object->listen(channels, std::move(channel));
    handlers.clear();
  }
};

Result<Kind> kind_arg(const access::AuthorisedRequest& r, const std::vector<Kind>& accepted) {
  TAVORIN_TRY(text, bridge::arg<std::string>(r, "kind"));
  auto kind = menu::kind_from_name(text);
  // The empty optional is ruled out first, since reading *kind from it would be undefined.
  if (!kind || std::find(accepted.begin(), accepted.end(), *kind) == accepted.end())
    return fail(std::string(kUnexpectedKind));
  return *kind;
}

Result<Object> lookup(bridge::App& app, const access::AuthorisedRequest& r, uint32_t rid,
                      Kind kind) {
  TAVORIN_TRY(object, webview_resource<MenuObject>(app, r, rid));
  // The rid and the kind must agree: a page that names a Submenu's rid as a Check gets the same
  // error as for an invalid resource.
  if (object->kind != kind) return fail(invalid_resource(rid));
  return object;
}

// A reference `[rid, kind]` the page sent under `key`.
Result<Object> referenced(bridge::App& app, const access::AuthorisedRequest& r,
                          std::string_view key, const json& rid_value,
                          const std::string& kind_name) {
  // The rid is still JSON at this point, so a value that does not convert is reported under `key`.
  auto rid = bridge::args_detail::convert<uint32_t>(rid_value);
  if (!rid) return fail(bridge::args_detail::failure(r, key, rid.error()));
  auto kind = menu::kind_from_name(kind_name);
  if (!kind) return fail(std::string(kUnexpectedKind));
  return lookup(app, r, *rid, *kind);
}

// Three values, because callers such as `items` and `get` hand out children whose kind the page
// does not know yet. report_menu leaves the kind out.
json report(bridge::App& app, const access::AuthorisedRequest& r, const Object& o) {
  return json::array({webview_table(app, r)->add(o), o->id, menu::kind_name(o->kind)});
}

json report_menu(bridge::App& app, const access::AuthorisedRequest& r, const Object& o) {
  // Becomes JSON null, which the set_as_app_menu and set_as_window_menu commands answer when the
  // slot was empty.
  if (!o) return nullptr;
  return json::array({webview_table(app, r)->add(o), o->id});
}

// Members of a description or of `new` options: absent or null is nullopt;
// a value of another type is nullopt and sets `wrong`.
template <class T>
std::optional<T> member(const json& object, const char* name, bool& wrong) {
  auto it = object.find(name);
  if (it == object.end() || it->is_null()) return std::nullopt;
  if constexpr (std::is_same_v<T, bool>) {
    if (it->is_boolean()) return it->get<bool>();
  } else {
    // Stops the build for a type other than bool or std::string, which would otherwise go through
    // the string check.
    static_assert(std::is_same_v<T, std::string>);
    if (it->is_string()) return it->get<std::string>();
  }
  // Reached only when a value is there and of another type. The flag is set and never cleared
  // here, so one flag can gather the verdict of many calls.
  wrong = true;
  return std::nullopt;
}

// A member as it stands, without copying it (descriptions nest); null when
// absent or null.
const json* member_ref(const json& object, const char* name) {
  // The pointer leads into the object's own storage and is valid only while that JSON lives
  // unchanged.
  auto it = object.find(name);
  return it == object.end() || it->is_null() ? nullptr : &*it;
}

// An argument as it stands, without copying it; null when absent or null.
Result<const json*> json_arg(const access::AuthorisedRequest& r, std::string_view key,
                             bool required) {
  TAVORIN_TRY(found, bridge::args_detail::lookup(r, key, required));
  // An explicit null ends up as nullptr even for a required argument, so callers still have to
  // deal with nullptr.
  return found && !found->is_null() ? found : nullptr;
}

// The JSON type picks the form: a string is a system image name, an unsigned number an image
// resource, an object the pixels themselves.
Result<menu::MenuIcon> read_icon(Build& b, const json& value) {
  menu::MenuIcon icon;
  if (value.is_string()) {
    auto name = value.get<std::string>();
    // Only names in the model's table pass; other strings, file paths among them, are refused.
    if (!menu::is_system_image(name)) return fail(std::string(kNoImageFromPath));
    icon.system_name = name;
    return icon;
  }
  // nlohmann parses 7 as unsigned but -1 and 1.5 as other number types, so those two fall through
  // to the general error at the end.
  if (value.is_number_unsigned()) {
    auto rid = bridge::args_detail::convert<uint32_t>(value);
    if (!rid) return fail(bridge::args_detail::failure(b.request, b.key, rid.error()));
    TAVORIN_TRY(image, webview_resource<ImageResource>(b.app, b.request, *rid));
    // RgbaIcon holds a vector of its own, so the menu icon does not depend on the image resource
    // afterwards.
    icon.pixels = {image->width(), image->height(), image->rgba()};
  } else if (value.is_array()) {
    // A bare array carries no width or height, so it is not taken for pixels and has an error text
    // of its own.
    return fail(std::string(kNoImageDecoding));
  } else if (value.is_object() && value.contains("rgba") && value.contains("width") &&
             value.contains("height")) {
    auto rgba = bridge::args_detail::convert<std::vector<uint8_t>>(value["rgba"]);
    auto width = bridge::args_detail::convert<uint32_t>(value["width"]);
    auto height = bridge::args_detail::convert<uint32_t>(value["height"]);
    if (!rgba)
      return fail(bridge::args_detail::failure(b.request, b.key, "icon rgba: " + rgba.error()));
    if (!width)
      return fail(bridge::args_detail::failure(b.request, b.key, "icon width: " + width.error()));
    if (!height)
      return fail(bridge::args_detail::failure(b.request, b.key, "icon height: " + height.error()));
    icon.pixels = {*width, *height, std::move(*rgba)};
  } else {
    return fail(bridge::args_detail::failure(
        b.request, b.key,
        "an icon is a system image name, an image resource id or {rgba, width, height}"));
  }
  // System names have returned by now. Both pixel forms pass this check, so the size of the data
  // is tested against width and height wherever the pixels came from.
  if (auto ok =
          platform::check_icon_rgba(icon.pixels.width, icon.pixels.height, icon.pixels.rgba.size());
      !ok)
    return fail(ok.error());
  return icon;
}

// Null gives an empty optional, an About item without information; an empty object gives an
// AboutInfo with no field set. Members with other names are ignored.
Result<std::optional<menu::AboutInfo>> read_about(Build& b, const json& info) {
  if (info.is_null()) return std::optional<menu::AboutInfo>{};
  if (!info.is_object())
    return fail(bridge::args_detail::failure(b.request, b.key, "About takes null or an object"));
  menu::AboutInfo about;
  // Shared by all the text fields below and looked at once, after the authors. A description with
  // a bad authors list and a numeric version therefore reports the authors.
  bool wrong = false;
  about.name = member<std::string>(info, "name", wrong);
  about.version = member<std::string>(info, "version", wrong);
  about.short_version = member<std::string>(info, "shortVersion", wrong);
  about.comments = member<std::string>(info, "comments", wrong);
  about.copyright = member<std::string>(info, "copyright", wrong);
  about.license = member<std::string>(info, "license", wrong);
  about.website = member<std::string>(info, "website", wrong);
  about.website_label = member<std::string>(info, "websiteLabel", wrong);
  about.credits = member<std::string>(info, "credits", wrong);
  if (auto authors = member_ref(info, "authors")) {
    auto list = bridge::args_detail::convert<std::vector<std::string>>(*authors);
    if (!list)
      return fail(bridge::args_detail::failure(b.request, b.key, "About authors: " + list.error()));
    about.authors = std::move(*list);
  }
  if (wrong) return fail(bridge::args_detail::failure(b.request, b.key, "About fields are texts"));
  if (auto icon = member_ref(info, "icon")) {
    TAVORIN_TRY(read, read_icon(b, *icon));
    // AboutInfo keeps pixels only, so a system image name, which read_icon accepts, has to be
    // turned down here.
    if (read.system_name)
      return fail(bridge::args_detail::failure(b.request, b.key, "About icon is an image"));
    about.icon = std::move(read.pixels);
  }
  return std::optional<menu::AboutInfo>{std::move(about)};
}

// The predefined kind a description's `item` names, or nullopt when it names none.
struct PredefinedChoice {
  menu::Predefined kind;
  // Borrowed from the description, so a choice must be used while that JSON lives. It stays null
  // for kinds given by name.
  const json* about = nullptr;
};
// "Copy" gives Copy, and {"About": null} gives About with a pointer to a JSON null, which
// read_about turns into no information. The bare text "About", {"About": 3} and an object with a
// second member give nullopt.
std::optional<PredefinedChoice> predefined_choice(const json& item) {
  if (item.is_string()) {
    if (auto k = menu::predefined_from_name(item.get<std::string>())) return PredefinedChoice{*k};
  } else if (item.is_object() && item.size() == 1 && item.contains("About")) {
    const json& info = item["About"];
    if (info.is_null() || info.is_object()) return PredefinedChoice{menu::Predefined::About, &info};
  }
  return std::nullopt;
}

// The predefined item a choice names, titled `text` when one is given.
Result<Object> make_predefined(Build& b, const PredefinedChoice& choice,
                               const std::optional<std::string>& text) {
  std::optional<menu::AboutInfo> about;
  if (choice.about) {
    TAVORIN_TRY(read, read_about(b, *choice.about));
    about = std::move(read);
  }
  return menu::make_predefined(choice.kind, text, menu::app_name(b.app), std::move(about));
}

// read_items and read_item call each other; Build::depth bounds the recursion.
Result<std::vector<Object>> read_items(Build& b, const json& items);

// Shared ending of the check, icon and plain forms. The accelerator is parsed first, so a bad one
// fails before a channel is made for the handler.
Result<Object> finish_item(Build& b, Object o, const std::optional<std::string>& accelerator,
                           const json* handler) {
  if (accelerator) {
    TAVORIN_TRY(a, menu::parse_accelerator(*accelerator));
    o->accelerator = std::move(a);
  }
  if (handler) {
    TAVORIN_TRY(channel, channel_value(b.app, b.request, b.key, *handler));
    // Only noted here; the object starts to listen in Build::commit.
    b.handlers.emplace_back(o, std::move(channel));
  }
  return o;
}

std::string id_or_generated(const std::optional<std::string>& id) {
  // An empty text counts as a given id; only an absent one takes a number from the counter.
  return id ? *id : menu::next_generated_id();
}

// One element of `items`: the first form it fits.
Result<Object> read_item(Build& b, const json& d) {
  // A reference to an existing object.
  if (d.is_array() && d.size() == 2 && d[0].is_number_unsigned() && d[1].is_string())
    return referenced(b.app, b.request, b.key, d[0], d[1].get_ref<const std::string&>());
  // Arrays of another shape than [number, text] end here as well.
  if (!d.is_object()) return fail(bridge::args_detail::failure(b.request, b.key, kNoVariant));
  // Not acted on at once: the predefined form comes first and minds only `text`, so {"item":
  // "Copy", "enabled": 3} is still accepted.
  bool wrong = false;
  auto id = member<std::string>(d, "id", wrong);
  auto text = member<std::string>(d, "text", wrong);
  auto enabled = member<bool>(d, "enabled", wrong);
  auto accelerator = member<std::string>(d, "accelerator", wrong);
  auto handler = member_ref(d, "handler");
  if (handler && !handler->is_string()) wrong = true;
  auto checked = member<bool>(d, "checked", wrong);
  auto icon = member_ref(d, "icon");
  auto items = member_ref(d, "items");
  if (items && !items->is_array()) wrong = true;

  // Predefined.
  // A text that is there, not null and no string fits no description.
  const bool bad_text = !text && d.contains("text") && !d["text"].is_null();
  // An `item` that names no predefined kind is not an error yet; the description goes on to the
  // forms below and fails only if none of them fits.
  if (auto item = member_ref(d, "item"); item && !bad_text) {
    if (auto choice = predefined_choice(*item)) return make_predefined(b, *choice, text);
  }
  // Each form from here on needs a text and correctly typed members.
  if (wrong || !text) return fail(bridge::args_detail::failure(b.request, b.key, kNoVariant));

  // Draws a generated id only when called, so the items of a submenu, read before it is made, get
  // lower numbers than the submenu.
  auto make = [&](Kind kind) {
    auto o = std::make_shared<MenuObject>(kind, id_or_generated(id));
    o->text = *text;
    o->enabled = enabled.value_or(true);
    return o;
  };
  // Check, tried before icon.
  if (checked) {
    // Presence decides, not the value: "checked": false makes an unchecked Check item. An icon or
    // items in the same description are then ignored.
    auto o = make(Kind::Check);
    o->checked = *checked;
    return finish_item(b, std::move(o), accelerator, handler);
  }
  // Icon: only with an icon, or no description would reach the submenu and
  // plain forms.
  if (icon && !items) {
    // Read before the object is made, so a bad icon uses up no generated id.
    TAVORIN_TRY(read, read_icon(b, *icon));
    auto o = make(Kind::Icon);
    o->icon = std::move(read);
    return finish_item(b, std::move(o), accelerator, handler);
  }
  // Submenu: its items first, then the submenu.
  if (items) {
    // Tested before going deeper, so a page's nesting cannot run the stack out. A submenu in the
    // top list is read at depth 0; 64 nested submenus pass and the 65th, met at depth 64, is
    // refused.
    if (b.depth >= menu::kMaxMenuDepth) return fail(menu::too_deep_error());
    ++b.depth;
    auto nested = read_items(b, *items);
    // Lowered before the result is looked at, so the count is right on the failing path too.
    --b.depth;
    if (!nested) return fail(nested.error());
    std::vector<Object> children = std::move(*nested);
    std::optional<menu::MenuIcon> read;
    if (icon) {
      TAVORIN_TRY(i, read_icon(b, *icon));
      read = std::move(i);
    }
    // The submenu returns without finish_item, so an accelerator or handler in its description is
    // checked for type and then has no effect.
    auto o = make(Kind::Submenu);
    o->icon = std::move(read);
    // Still needed after the depth test above: an item may be a reference to an existing submenu
    // whose own levels b.depth does not count.
    if (auto added = menu::insert_items(*o, 0, children); !added) return fail(added.error());
    return o;
  }
  // Plain.
  return finish_item(b, make(Kind::MenuItem), accelerator, handler);
}

Result<std::vector<Object>> read_items(Build& b, const json& items) {
  if (!items.is_array())
    return fail(bridge::args_detail::failure(b.request, b.key,
                                             bridge::args_detail::not_a_type(items, "array")));
  // All or nothing: the first element that fails ends the read, and the new objects made so far go
  // with this vector. The order is kept and becomes the order of the children.
  std::vector<Object> out;
  for (const auto& d : items) {
    TAVORIN_TRY(o, read_item(b, d));
    out.push_back(std::move(o));
  }
  return out;
}

// `new`: an object of `kind` from `options`.
Outcome new_object(bridge::App& app, const access::AuthorisedRequest& r) {
  // The kind decides which options count below; the others are type-checked at most and then
  // ignored.
  TAVORIN_TRY(kind, kind_arg(r, kAnyKind));
  TAVORIN_TRY(options_value, json_arg(r, "options", false));
  // Kept inside its Result: moving the optional out trips a false
  // -Wmaybe-uninitialized in GCC 12 at -O2 and above.
  auto handler = optional_channel_arg(app, r, "handler");
  if (!handler) return fail(handler.error());
  // Static, because `options` and the pointers member_ref takes from it must stay valid to the end
  // of the command.
  static const json kNoOptions = json::object();
  const json& options = options_value ? *options_value : kNoOptions;
  Build b{app, r, "options", {}};
  if (!options.is_object())
    return fail(bridge::args_detail::failure(r, "options",
                                             bridge::args_detail::not_a_type(options, "object")));
  bool wrong = false;
  auto id = member<std::string>(options, "id", wrong);
  auto text = member<std::string>(options, "text", wrong);
  auto enabled = member<bool>(options, "enabled", wrong);
  auto checked = member<bool>(options, "checked", wrong);
  auto accelerator = member<std::string>(options, "accelerator", wrong);
  auto icon = member_ref(options, "icon");
  auto items = member_ref(options, "items");
  auto item = member_ref(options, "item");
  // Stricter than read_item: a wrongly typed member fails the command even when the kind has no
  // use for it. `icon`, `items` and `item` are judged later, where they are used.
  if (wrong)
    return fail(
        bridge::args_detail::failure(r, "options", "a member of options has the wrong type"));

  Object o;
  if (kind == Kind::Predefined) {
    std::optional<PredefinedChoice> choice = item ? predefined_choice(*item) : std::nullopt;
    if (!choice)
      return fail(bridge::args_detail::failure(r, "options",
                                               "options of a Predefined item need a valid `item`"));
    // Takes only the text from the options; the id is always a generated one, even when the page
    // gave an `id`.
    TAVORIN_TRY(made, make_predefined(b, *choice, text));
    o = std::move(made);
  } else {
    // The parts that need parsing are read before the object is made, so a bad one leaves no
    // half-built object and nested items draw their ids first.
    std::vector<Object> children;
    if (menu::is_container(kind) && items) {
      TAVORIN_TRY(read, read_items(b, *items));
      children = std::move(read);
    }
    std::optional<menu::MenuIcon> read_icon_value;
    if (icon && (kind == Kind::Icon || kind == Kind::Submenu)) {
      TAVORIN_TRY(read, read_icon(b, *icon));
      read_icon_value = std::move(read);
    }
    std::optional<menu::Accelerator> accel;
    // Predefined took the other branch, so this leaves MenuItem, Check and Icon, as in
    // kWithShortcut.
    if (accelerator && kind != Kind::Menu && kind != Kind::Submenu) {
      TAVORIN_TRY(a, menu::parse_accelerator(*accelerator));
      accel = std::move(a);
    }
    o = std::make_shared<MenuObject>(kind, id_or_generated(id));
    // A Menu keeps the constructor's defaults, an empty text and enabled, whatever the options
    // say.
    if (kind != Kind::Menu) {
      o->text = text.value_or("");
      o->enabled = enabled.value_or(true);
    }
    if (kind == Kind::Check) o->checked = checked.value_or(false);
    o->accelerator = std::move(accel);
    o->icon = std::move(read_icon_value);
    // Also run for kinds without children, where the empty list changes nothing.
    if (auto added = menu::insert_items(*o, 0, children); !added) return fail(added.error());
  }
  // The first * opens the Result and the second the optional inside it; without a handler argument
  // there is nothing to note. Unlike in descriptions, a handler is taken here for any kind.
  if (*handler) b.handlers.emplace_back(o, std::move(**handler));
  b.commit();
  // Only whole menus can be found by id later. The registry holds a weak pointer, so recording
  // does not keep the menu alive.
  if (kind == Kind::Menu) menu::menu_state(app)->registry->record(o);
  return json_value(report_menu(app, r, o));
}

// The object a command names by `rid` and `kind`, of a kind it accepts;
// the arguments are read in that order, as the commands declare them.
Result<Object> target(bridge::App& app, const access::AuthorisedRequest& r,
                      const std::vector<Kind>& accepted) {
  TAVORIN_TRY(rid, bridge::arg<uint32_t>(r, "rid"));
  TAVORIN_TRY(kind, kind_arg(r, accepted));
  // kind_arg has settled that the command takes this kind; lookup then checks that the object
  // really is of it.
  return lookup(app, r, rid, kind);
}

// Adds `items` to the target at the position `where` picks.
Outcome add_items(bridge::App& app, const access::AuthorisedRequest& r,
                  std::function<Result<size_t>(const MenuObject&)> where) {
  TAVORIN_TRY(container, target(app, r, kContainers));
  TAVORIN_TRY(items, json_arg(r, "items", true));
  // Asked before the items are read, so a bad position is reported ahead of a bad description.
  // Nothing changes the container until insert_items.
  TAVORIN_TRY(position, where(*container));
  Build b{app, r, "items", {}};
  // An explicit null reaches read_items as JSON null and fails there as not being an array.
  TAVORIN_TRY(objects, read_items(b, items ? *items : json(nullptr)));
  if (auto added = menu::insert_items(*container, position, objects); !added)
    return fail(added.error());
  // After the insertion, so that a refused cycle or too deep a tree registers no handlers.
  b.commit();
  menu::refresh_if_shown(app, *container);
  return null_value();
}

// Menu objects are touched on the main thread only.
Command on_main_thread(Command command) {
  return [command = std::move(command)](bridge::App& app, const access::AuthorisedRequest& r) {
    // The inner lambda borrows app, r and command by reference, so it must not run once this call
    // has returned.
    return on_main(app, [&] { return command(app, r); });
  };
}

// A change to an object, after which the menus on screen show it.
Command changing(
    std::vector<Kind> accepted,
    std::function<Result<void>(bridge::App&, const access::AuthorisedRequest&, MenuObject&)>
        change) {
  return [accepted = std::move(accepted), change](bridge::App& app,
                                                  const access::AuthorisedRequest& r) -> Outcome {
    TAVORIN_TRY(object, target(app, r, accepted));
    // There is no undo: a `change` has to read and check its arguments before it writes to the
    // object. When it fails, nothing is refreshed.
    if (auto changed = change(app, r, *object); !changed) return fail(changed.error());
    menu::refresh_if_shown(app, *object);
    return null_value();
  };
}

}  // namespace

bridge::CommandFamily menu_family() {
  CommandTable t;
  t["new"] = {new_object};
  // Makes and records the menu but puts it in no slot; one of the set_as commands does that.
  t["create_default"] = {[](bridge::App& app, const access::AuthorisedRequest& r) -> Outcome {
    auto menu = menu::build_default_menu(menu::app_name(app), menu::default_about(app));
    menu::menu_state(app)->registry->record(menu);
    return json_value(report_menu(app, r, menu));
  }};
  t["append"] = {[](bridge::App& app, const access::AuthorisedRequest& r) {
    return add_items(app, r,
                     [](const MenuObject& c) -> Result<size_t> { return c.children.size(); });
  }};
  t["prepend"] = {[](bridge::App& app, const access::AuthorisedRequest& r) {
    return add_items(app, r, [](const MenuObject&) -> Result<size_t> { return 0; });
  }};
  t["insert"] = {[](bridge::App& app, const access::AuthorisedRequest& r) {
    // Borrowing r is fine because add_items calls `where` before it returns. A position past the
    // end is clamped by insert_items, so 99 in a menu of 3 appends.
    return add_items(app, r, [&r](const MenuObject&) -> Result<size_t> {
      TAVORIN_TRY(position, bridge::arg<uint32_t>(r, "position"));
      return size_t(position);
    });
  }};
  t["remove"] = {[](bridge::App& app, const access::AuthorisedRequest& r) -> Outcome {
    TAVORIN_TRY(container, target(app, r, kContainers));
    // The rid is read as a value of its own: nlohmann would wrap -1 or 2^32
    // into some other object's rid.
    using Reference = std::pair<json, std::string>;
    TAVORIN_TRY(reference, bridge::arg<Reference>(r, "item"));
    TAVORIN_TRY(item, referenced(app, r, "item", reference.first, reference.second));
    auto& children = container->children;
    // Compares the objects themselves, not their ids. An object that stands in the container more
    // than once loses only its first place.
    auto it = std::find(children.begin(), children.end(), item);
    if (it == children.end())
      return fail(menu::menu_error("This menu item is not a child of this `Menu` or `Submenu`"));
    children.erase(it);
    menu::refresh_if_shown(app, *container);
    return null_value();
  }};
  t["remove_at"] = {[](bridge::App& app, const access::AuthorisedRequest& r) -> Outcome {
    TAVORIN_TRY(container, target(app, r, kContainers));
    TAVORIN_TRY(position, bridge::arg<uint32_t>(r, "position"));
    auto& children = container->children;
    // Past the end, and so for an empty container at any position, the answer is null rather than
    // an error, and nothing is redrawn.
    if (position >= children.size()) return null_value();
    // Held here because erase drops the container's reference, and the object still has to be
    // reported to the page.
    Object removed = children[position];
    children.erase(children.begin() + position);
    menu::refresh_if_shown(app, *container);
    return json_value(report(app, r, removed));
  }};
  t["items"] = {[](bridge::App& app, const access::AuthorisedRequest& r) -> Outcome {
    TAVORIN_TRY(container, target(app, r, kContainers));
    json out = json::array();
    for (const auto& c : container->children) out.push_back(report(app, r, c));
    return json_value(std::move(out));
  }};
  t["get"] = {[](bridge::App& app, const access::AuthorisedRequest& r) -> Outcome {
    TAVORIN_TRY(container, target(app, r, kContainers));
    TAVORIN_TRY(id, bridge::arg<std::string>(r, "id"));
    auto child = container->child(id);
    // No child with that id is a normal answer, JSON null, not a failure.
    return json_value(child ? report(app, r, child) : json(nullptr));
  }};
  t["popup"] = {[](bridge::App& app, const access::AuthorisedRequest& r) -> Outcome {
                  TAVORIN_TRY(container, target(app, r, kContainers));
                  TAVORIN_TRY(window, window_arg(app, r, "window"));
                  TAVORIN_TRY(at, bridge::optional_arg<platform::PositionValue>(r, "at"));
                  // The items are rendered from the container as it is at this call. An absent
                  // `at` is passed on as an empty optional.
                  return done(window->window->popup_menu(menu::render_items(app, *container), at));
                },
                Run::Pool};
  t["set_as_app_menu"] = {[](bridge::App& app, const access::AuthorisedRequest& r) -> Outcome {
                            TAVORIN_TRY(rid, bridge::arg<uint32_t>(r, "rid"));
                            // The kind is fixed, so the command takes no `kind` argument, and the
                            // rid of a submenu is refused.
                            TAVORIN_TRY(menu, lookup(app, r, rid, Kind::Menu));
                            auto previous = menu::menu_state(app)->registry->set_app_menu(menu);
                            // After the swap, so that the refresh already sees the new menu in the
                            // slot.
                            menu::refresh_menus(app);
                            return json_value(report_menu(app, r, previous));
                          },
                          Run::Pool};
  t["set_as_window_menu"] = {[](bridge::App& app, const access::AuthorisedRequest& r) -> Outcome {
                               TAVORIN_TRY(rid, bridge::arg<uint32_t>(r, "rid"));
                               TAVORIN_TRY(menu, lookup(app, r, rid, Kind::Menu));
                               // Read before the slot is written: a window that cannot be found
                               // leaves the registry as it was.
                               TAVORIN_TRY(window, window_arg(app, r, "window"));
                               auto previous = menu::menu_state(app)->registry->set_window_menu(
                                   window->label, menu);
                               menu::refresh_menus(app);
                               return json_value(report_menu(app, r, previous));
                             },
                             Run::Pool};
  t["text"] = {[](bridge::App& app, const access::AuthorisedRequest& r) -> Outcome {
    TAVORIN_TRY(object, target(app, r, kTitled));
    // The raw title, mnemonic marks included: a Cut item with its built-in title answers "Cu&t".
    return json_value(object->text);
  }};
  t["set_text"] = {changing(
      kTitled, [](bridge::App&, const access::AuthorisedRequest& r, MenuObject& o) -> Result<void> {
        TAVORIN_TRY(text, bridge::arg<std::string>(r, "text"));
        // Stored as sent; a page that wants to show an "&" has to send "&&".
        o.text = std::move(text);
        return {};
      })};
  t["is_enabled"] = {[](bridge::App& app, const access::AuthorisedRequest& r) -> Outcome {
    TAVORIN_TRY(object, target(app, r, kEnablable));
    return json_value(object->enabled);
  }};
  t["set_enabled"] = {
      changing(kEnablable,
               [](bridge::App&, const access::AuthorisedRequest& r, MenuObject& o) -> Result<void> {
                 TAVORIN_TRY(enabled, bridge::arg<bool>(r, "enabled"));
                 o.enabled = enabled;
                 return {};
               })};
  t["set_accelerator"] = {
      changing(kWithShortcut,
               [](bridge::App&, const access::AuthorisedRequest& r, MenuObject& o) -> Result<void> {
                 TAVORIN_TRY(text, bridge::optional_arg<std::string>(r, "accelerator"));
                 // Filled first and assigned at the end, so a text that does not parse leaves the
                 // old shortcut in place, while no text at all clears it.
                 std::optional<menu::Accelerator> accelerator;
                 if (text) {
                   TAVORIN_TRY(a, menu::parse_accelerator(*text));
                   accelerator = std::move(a);
                 }
                 o.accelerator = std::move(accelerator);
                 return {};
               })};
  t["set_icon"] = {changing(
      kWithIcon,
      [](bridge::App& app, const access::AuthorisedRequest& r, MenuObject& o) -> Result<void> {
        TAVORIN_TRY(value, bridge::optional_arg<json>(r, "icon"));
        std::optional<menu::MenuIcon> icon;
        if (value) {
          // Only gives read_icon the request and the argument name for its errors. No handlers are
          // collected, so there is nothing to commit.
          Build b{app, r, "icon", {}};
          TAVORIN_TRY(read, read_icon(b, *value));
          icon = std::move(read);
        }
        // Without a value this assigns the empty optional and removes the icon.
        o.icon = std::move(icon);
        return {};
      })};
  t["is_checked"] = {[](bridge::App& app, const access::AuthorisedRequest& r) -> Outcome {
    TAVORIN_TRY(rid, bridge::arg<uint32_t>(r, "rid"));
    TAVORIN_TRY(object, lookup(app, r, rid, Kind::Check));
    return json_value(object->checked);
  }};
  t["set_checked"] = {[](bridge::App& app, const access::AuthorisedRequest& r) -> Outcome {
    TAVORIN_TRY(rid, bridge::arg<uint32_t>(r, "rid"));
    TAVORIN_TRY(checked, bridge::arg<bool>(r, "checked"));
    // Looked up last, so a missing or badly typed `checked` is reported before a bad rid. The
    // state is set to the value sent, not toggled.
    TAVORIN_TRY(object, lookup(app, r, rid, Kind::Check));
    object->checked = checked;
    menu::refresh_if_shown(app, *object);
    return null_value();
  }};
  // Linux has no system window list or help search to attach to a submenu:
  // the submenu is checked and stays as it is.
  for (const char* name : {"set_as_windows_menu_for_nsapp", "set_as_help_menu_for_nsapp"}) {
    // A bad rid or an object of another kind still fails, so the page gets the same errors as from
    // commands that do something.
    t[name] = {[](bridge::App& app, const access::AuthorisedRequest& r) -> Outcome {
      TAVORIN_TRY(rid, bridge::arg<uint32_t>(r, "rid"));
      TAVORIN_TRY(submenu, lookup(app, r, rid, Kind::Submenu));
      (void)submenu;
      return null_value();
    }};
  }
  // Wraps the whole table in one place, which is why the commands above touch menu objects without
  // a thread check of their own. A command added below this loop would miss it.
  for (auto& [name, spec] : t) spec.run = on_main_thread(std::move(spec.run));

  bridge::CommandFamily family;
  family.name = "menu";
  family.handler = table_handler(std::move(t));
  family.setup = [](bridge::App& app, const json&) -> Result<void> {
    // Called for its effect: the shared state exists from setup on. The returned pointer is not
    // needed.
    menu::menu_state(app);
    return {};
  };
  // A page's item handlers go with it, as its listeners do: the next page
  // never hears of the items the one before it listened to.
  family.on_page_load = [](bridge::App& app, const std::string& webview_label) {
    // Works together with Build::commit: this drops what the old document had registered, and the
    // document_shown test there keeps its late commands from adding more.
    menu::menu_state(app)->channels->drop_webview(webview_label);
  };
  return family;
}

}  // namespace tavorin::families
