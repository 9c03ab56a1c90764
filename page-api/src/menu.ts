// Native menus: the application menu, a window's menu and context menus,
// built from the page, with the items' actions reaching the page through
// channels.
import type { MenuIconWire, MenuItemReport, MenuItemWire, MenuKind, MenuNewOptions } from "./commands.js";
import { shell } from "./bridge.js";
import { Channel, invoke } from "./core.js";
import { Image } from "./image.js";
import { Resource } from "./resources.js";
import type { Position } from "./types.js";

export type { MenuKind } from "./commands.js";

/** The system images an item or submenu can show, by name. */
export type NativeIcon =
  | "Add" | "Advanced" | "Bluetooth" | "Bookmarks" | "Caution" | "ColorPanel" | "ColumnView"
  | "Computer" | "EnterFullScreen" | "Everyone" | "ExitFullScreen" | "FlowView" | "Folder"
  | "FolderBurnable" | "FolderSmart" | "FollowLinkFreestanding" | "FontPanel" | "GoLeft"
  | "GoRight" | "Home" | "IChatTheater" | "IconView" | "Info" | "InvalidDataFreestanding"
  | "LeftFacingTriangle" | "ListView" | "LockLocked" | "LockUnlocked" | "MenuMixedState"
  | "MenuOnState" | "MobileMe" | "MultipleDocuments" | "Network" | "Path"
  | "PreferencesGeneral" | "QuickLook" | "RefreshFreestanding" | "Refresh" | "Remove"
  | "RevealFreestanding" | "RightFacingTriangle" | "Share" | "Slideshow" | "SmartBadge"
  | "StatusAvailable" | "StatusNone" | "StatusPartiallyAvailable" | "StatusUnavailable"
  | "StopProgressFreestanding" | "StopProgress" | "TrashEmpty" | "TrashFull" | "User"
  | "UserAccounts" | "UserGroup" | "UserGuest";

/** RGBA pixels (4 bytes a pixel, rows top to bottom). */
export interface RgbaImage {
  rgba: Uint8Array | number[];
  width: number;
  height: number;
}

/** An icon: a system image, an image made with `Image.new`, or RGBA pixels. */
export type MenuIcon = NativeIcon | Image | RgbaImage;

/** What an About item shows. */
export interface AboutMetadata {
  name?: string;
  version?: string;
  shortVersion?: string;
  authors?: string[];
  comments?: string;
  copyright?: string;
  license?: string;
  website?: string;
  websiteLabel?: string;
  credits?: string;
  icon?: Image | RgbaImage;
}

/** The system actions a predefined item is bound to. */
export type PredefinedItem =
  | "Separator" | "Copy" | "Cut" | "Paste" | "SelectAll" | "Undo" | "Redo" | "Minimize"
  | "Maximize" | "Fullscreen" | "Hide" | "HideOthers" | "ShowAll" | "CloseWindow" | "Quit"
  | "Services" | "BringAllToFront"
  | { About: AboutMetadata | null };

/** Runs each time the user chooses the item; receives the item's id. */
export type MenuAction = (id: string) => void;

/** A plain item. */
export interface MenuItemOptions {
  /** The item's id (default: one the shell makes up). */
  id?: string;
  text: string;
  enabled?: boolean;
  /** A shortcut such as "CmdOrCtrl+Shift+K". */
  accelerator?: string;
  action?: MenuAction;
}

/** An item with a check mark. */
export interface CheckMenuItemOptions extends MenuItemOptions {
  checked: boolean;
}

/** An item with an image. */
export interface IconMenuItemOptions extends MenuItemOptions {
  icon: MenuIcon;
}

/** An item bound to a system action; `text` replaces its built-in title. */
export interface PredefinedMenuItemOptions {
  item: PredefinedItem;
  text?: string;
}

/** A submenu. */
export interface SubmenuOptions {
  id?: string;
  text: string;
  enabled?: boolean;
  icon?: MenuIcon;
  items?: MenuEntry[];
}

/** A menu (a menu bar or a context menu). */
export interface MenuOptions {
  id?: string;
  items?: MenuEntry[];
}

/**
 * An entry of a menu or submenu: an object made before, or the description
 * of a new one. The description's members decide its kind: `item` a
 * predefined item, `checked` a check item, `icon` an icon item, `items` a
 * submenu, and otherwise a plain item.
 */
export type MenuEntry =
  | MenuObject
  | PredefinedMenuItemOptions
  | CheckMenuItemOptions
  | IconMenuItemOptions
  | (SubmenuOptions & { items: MenuEntry[] })
  | MenuItemOptions;

// Descriptions become what the shell takes; the channels made on the way are
// kept, to let go of them when the command fails or a later description
// cannot be made (so descriptions are made inside `run`).
// Outside the shell a Wiring cannot be made, so a call rejects with the one
// outside-the-shell error before its arguments are read.
class Wiring {
  channels: Channel<string>[] = [];

  constructor() {
    shell();
  }

  action(action: MenuAction | undefined): string | undefined {
    if (action === undefined) return undefined;
    const channel = new Channel<string>(action);
    this.channels.push(channel);
    return channel.toJSON();
  }

  icon(icon: MenuIcon): MenuIconWire {
    if (typeof icon === "string") return icon;
    if (icon instanceof Image) return icon.rid;
    return { rgba: Array.from(icon.rgba), width: icon.width, height: icon.height };
  }

  predefined(item: PredefinedItem): unknown {
    if (typeof item === "string") return item;
    const about = item.About;
    if (about === null || about.icon === undefined) return item;
    return { About: { ...about, icon: this.icon(about.icon) } };
  }

  entries(items: MenuEntry | MenuEntry[]): MenuItemWire[] {
    return entries(items).map((e) => this.entry(e));
  }

  entry(entry: MenuEntry): MenuItemWire {
    if (entry instanceof MenuObject) return [entry.rid, entry.kind];
    if ("item" in entry) {
      const out: MenuNewOptions = { item: this.predefined(entry.item) };
      if (entry.text !== undefined) out.text = entry.text;
      return out;
    }
    return this.options(entry);
  }

  options(o: NewOptions): MenuNewOptions & { handler?: string } {
    const out: MenuNewOptions & { handler?: string } = {};
    if (o.id !== undefined) out.id = o.id;
    if (o.text !== undefined) out.text = o.text;
    if (o.enabled !== undefined) out.enabled = o.enabled;
    if (o.checked !== undefined) out.checked = o.checked;
    if (o.accelerator !== undefined) out.accelerator = o.accelerator;
    if (o.item !== undefined) out.item = this.predefined(o.item);
    if (o.icon !== undefined) out.icon = this.icon(o.icon);
    if (o.items !== undefined) out.items = o.items.map((e) => this.entry(e));
    const handler = this.action(o.action);
    if (handler !== undefined) out.handler = handler;
    return out;
  }

  async run<T>(call: () => Promise<T>): Promise<T> {
    try {
      return await call();
    } catch (error) {
      for (const channel of this.channels) channel.close();
      throw error;
    }
  }
}

function entries(items: MenuEntry | MenuEntry[]): MenuEntry[] {
  return Array.isArray(items) ? items : [items];
}

// Every member an object's options may have; which count depends on the kind.
type NewOptions = Partial<CheckMenuItemOptions & SubmenuOptions> & {
  icon?: MenuIcon;
  item?: PredefinedItem;
};

// `plugin:menu|new` for one kind; the object's own action is its `handler`.
async function create(kind: MenuKind, options: NewOptions) {
  const wiring = new Wiring();
  return wiring.run(() => {
    const { handler, ...wired } = wiring.options(options);
    return invoke(
      "plugin:menu|new",
      handler === undefined ? { kind, options: wired } : { kind, options: wired, handler }
    );
  });
}

/** A menu or menu item in the shell's resource table. */
export class MenuObject extends Resource {
  /** The object's id: the one it was given, or one the shell made up. */
  readonly id: string;
  /** The object's kind. */
  readonly kind: MenuKind;

  constructor(rid: number, id: string, kind: MenuKind) {
    super(rid);
    this.id = id;
    this.kind = kind;
  }
}

// The object the shell reports, as the class of its kind.
function fromReport(report: MenuItemReport): MenuItemObject | Menu {
  const [rid, id, kind] = report;
  switch (kind) {
    case "Menu":
      return new Menu(rid, id);
    case "MenuItem":
      return new MenuItem(rid, id);
    case "Check":
      return new CheckMenuItem(rid, id);
    case "Icon":
      return new IconMenuItem(rid, id);
    case "Predefined":
      return new PredefinedMenuItem(rid, id);
    case "Submenu":
      return new Submenu(rid, id);
  }
}

/** The items a menu or submenu holds. */
export type MenuItemObject = MenuItem | CheckMenuItem | IconMenuItem | PredefinedMenuItem | Submenu;

/** A plain item. */
export class MenuItem extends MenuObject {
  constructor(rid: number, id: string, kind: "MenuItem" | "Check" | "Icon" = "MenuItem") {
    super(rid, id, kind);
  }

  /** A new plain item. */
  static async new(options: MenuItemOptions): Promise<MenuItem> {
    const [rid, id] = await create("MenuItem", options);
    return new MenuItem(rid, id);
  }

  #args() {
    return { rid: this.rid, kind: this.kind as "MenuItem" | "Check" | "Icon" };
  }
  async text(): Promise<string> {
    return invoke("plugin:menu|text", this.#args());
  }
  async setText(text: string): Promise<void> {
    await invoke("plugin:menu|set_text", { ...this.#args(), text });
  }
  async isEnabled(): Promise<boolean> {
    return invoke("plugin:menu|is_enabled", this.#args());
  }
  async setEnabled(enabled: boolean): Promise<void> {
    await invoke("plugin:menu|set_enabled", { ...this.#args(), enabled });
  }
  /** Sets the shortcut; null removes it. */
  async setAccelerator(accelerator: string | null): Promise<void> {
    await invoke("plugin:menu|set_accelerator", { ...this.#args(), accelerator });
  }
}

/** An item with a check mark. */
export class CheckMenuItem extends MenuItem {
  constructor(rid: number, id: string) {
    super(rid, id, "Check");
  }

  /** A new check item. */
  static override async new(options: CheckMenuItemOptions): Promise<CheckMenuItem> {
    const [rid, id] = await create("Check", options);
    return new CheckMenuItem(rid, id);
  }

  async isChecked(): Promise<boolean> {
    return invoke("plugin:menu|is_checked", { rid: this.rid });
  }
  async setChecked(checked: boolean): Promise<void> {
    await invoke("plugin:menu|set_checked", { rid: this.rid, checked });
  }
}

/** An item with an image. */
export class IconMenuItem extends MenuItem {
  constructor(rid: number, id: string) {
    super(rid, id, "Icon");
  }

  /** A new icon item. */
  static override async new(options: IconMenuItemOptions): Promise<IconMenuItem> {
    const [rid, id] = await create("Icon", options);
    return new IconMenuItem(rid, id);
  }

  /** Sets the image; null removes it. */
  async setIcon(icon: MenuIcon | null): Promise<void> {
    await setIcon(this, "Icon", icon);
  }
}

async function setIcon(o: MenuObject, kind: "Icon" | "Submenu", icon: MenuIcon | null) {
  await invoke("plugin:menu|set_icon", {
    rid: o.rid,
    kind,
    icon: icon === null ? null : new Wiring().icon(icon),
  });
}

/** An item bound to a system action (a separator, copy, quit, about, ...). */
export class PredefinedMenuItem extends MenuObject {
  constructor(rid: number, id: string) {
    super(rid, id, "Predefined");
  }

  /** A new predefined item. */
  static async new(options: PredefinedMenuItemOptions): Promise<PredefinedMenuItem> {
    const [rid, id] = await create("Predefined", options);
    return new PredefinedMenuItem(rid, id);
  }

  async text(): Promise<string> {
    return invoke("plugin:menu|text", { rid: this.rid, kind: "Predefined" });
  }
  async setText(text: string): Promise<void> {
    await invoke("plugin:menu|set_text", { rid: this.rid, kind: "Predefined", text });
  }
}

/** What menus and submenus share: the items they hold. */
abstract class MenuContainer extends MenuObject {
  #args() {
    return { rid: this.rid, kind: this.kind as "Menu" | "Submenu" };
  }

  /** Adds items at the end. */
  async append(items: MenuEntry | MenuEntry[]): Promise<void> {
    const wiring = new Wiring();
    await wiring.run(() =>
      invoke("plugin:menu|append", { ...this.#args(), items: wiring.entries(items) })
    );
  }
  /** Adds items at the start. */
  async prepend(items: MenuEntry | MenuEntry[]): Promise<void> {
    const wiring = new Wiring();
    await wiring.run(() =>
      invoke("plugin:menu|prepend", { ...this.#args(), items: wiring.entries(items) })
    );
  }
  /** Adds items from `position` on. */
  async insert(items: MenuEntry | MenuEntry[], position: number): Promise<void> {
    const wiring = new Wiring();
    await wiring.run(() =>
      invoke("plugin:menu|insert", { ...this.#args(), items: wiring.entries(items), position })
    );
  }
  /** Takes an item out. */
  async remove(item: MenuObject): Promise<void> {
    shell();
    await invoke("plugin:menu|remove", { ...this.#args(), item: [item.rid, item.kind] });
  }
  /** Takes out the item at `position`; resolves to it, or null when there is none. */
  async removeAt(position: number): Promise<MenuItemObject | null> {
    const report = await invoke("plugin:menu|remove_at", { ...this.#args(), position });
    return report === null ? null : (fromReport(report) as MenuItemObject);
  }
  /** The items, in order (each answer names them by new resource ids). */
  async items(): Promise<MenuItemObject[]> {
    const reports = await invoke("plugin:menu|items", this.#args());
    return reports.map((r) => fromReport(r) as MenuItemObject);
  }
  /** The item with that id, or null. */
  async get(id: string): Promise<MenuItemObject | null> {
    const report = await invoke("plugin:menu|get", { ...this.#args(), id });
    return report === null ? null : (fromReport(report) as MenuItemObject);
  }
  /**
   * Shows the menu as a context menu: at `at` (relative to the window's
   * content), or at the mouse pointer; in the window with that label, or in
   * this page's window.
   */
  async popup(at?: Position, window?: string): Promise<void> {
    await invoke("plugin:menu|popup", { ...this.#args(), at: at ?? null, window: window ?? null });
  }
}

/** A submenu. */
export class Submenu extends MenuContainer {
  constructor(rid: number, id: string) {
    super(rid, id, "Submenu");
  }

  /** A new submenu. */
  static async new(options: SubmenuOptions): Promise<Submenu> {
    const [rid, id] = await create("Submenu", options);
    return new Submenu(rid, id);
  }

  async text(): Promise<string> {
    return invoke("plugin:menu|text", { rid: this.rid, kind: "Submenu" });
  }
  async setText(text: string): Promise<void> {
    await invoke("plugin:menu|set_text", { rid: this.rid, kind: "Submenu", text });
  }
  async isEnabled(): Promise<boolean> {
    return invoke("plugin:menu|is_enabled", { rid: this.rid, kind: "Submenu" });
  }
  async setEnabled(enabled: boolean): Promise<void> {
    await invoke("plugin:menu|set_enabled", { rid: this.rid, kind: "Submenu", enabled });
  }
  /** Sets the image; null removes it. */
  async setIcon(icon: MenuIcon | null): Promise<void> {
    await setIcon(this, "Submenu", icon);
  }
}

/** A menu: the application's menu bar, a window's, or a context menu. */
export class Menu extends MenuContainer {
  constructor(rid: number, id: string) {
    super(rid, id, "Menu");
  }

  /** A new menu. */
  static async new(options?: MenuOptions): Promise<Menu> {
    const [rid, id] = await create("Menu", options ?? {});
    return new Menu(rid, id);
  }

  /** A new menu like the one the shell starts with. */
  static async default(): Promise<Menu> {
    const [rid, id] = await invoke("plugin:menu|create_default");
    return new Menu(rid, id);
  }

  /** Makes this the application's menu; resolves to the one it replaced, or null. */
  async setAsAppMenu(): Promise<Menu | null> {
    const previous = await invoke("plugin:menu|set_as_app_menu", { rid: this.rid });
    return previous === null ? null : new Menu(previous[0], previous[1]);
  }

  /**
   * Makes this the menu of the window with that label (this page's window
   * without one); resolves to the one it replaced, or null.
   */
  async setAsWindowMenu(window?: string): Promise<Menu | null> {
    const previous = await invoke("plugin:menu|set_as_window_menu", {
      rid: this.rid,
      window: window ?? null,
    });
    return previous === null ? null : new Menu(previous[0], previous[1]);
  }
}

/** The description of a plain item, for `items`. */
export function item(options: MenuItemOptions): MenuItemOptions {
  return options;
}
/** The description of a check item, for `items`. */
export function checkItem(options: CheckMenuItemOptions): CheckMenuItemOptions {
  return options;
}
/** The description of an icon item, for `items`. */
export function iconItem(options: IconMenuItemOptions): IconMenuItemOptions {
  return options;
}
/** The description of a predefined item, for `items`. */
export function predefinedItem(item: PredefinedItem, text?: string): PredefinedMenuItemOptions {
  return text === undefined ? { item } : { item, text };
}
/** The description of a separator, for `items`. */
export function separator(): PredefinedMenuItemOptions {
  return { item: "Separator" };
}
/** The description of a submenu, for `items`. */
export function submenu(text: string, items: MenuEntry[], options?: Omit<SubmenuOptions, "text" | "items">): SubmenuOptions & { items: MenuEntry[] } {
  return { ...options, text, items };
}
