// The typed command map: every command the package calls, with its arguments
// and its answer. Its keys are exactly those surface.json wraps; tsc checks
// that against the generated list.
import type { WrappedCommand } from "./generated/surface.js";
import type { Monitor, PhysicalPosition, PhysicalSize, Position, Theme, WebviewReference } from "./types.js";

/** No arguments. */
type None = Record<string, never>;
/** The optional label of a window or web view; none: the calling one. */
type Labelled = { label?: string | null };
type Cmd<Args, Answer> = { args: Args; answer: Answer };

/** Whom an event is addressed to, and as whom a listener listens. */
export type EventRecipient =
  | { kind: "Any" }
  | { kind: "AnyLabel"; label: string }
  | { kind: "App" }
  | { kind: "Window"; label: string }
  | { kind: "Webview"; label: string }
  | { kind: "WebviewWindow"; label: string };

/** The kinds of menu object, as the shell names them. */
export type MenuKind = "Menu" | "MenuItem" | "Predefined" | "Submenu" | "Check" | "Icon";
/** A menu or item the page names: its resource id and kind. */
export type MenuReference = [rid: number, kind: MenuKind];
/** A menu the shell reports: its resource id and id. */
export type MenuReport = [rid: number, id: string];
/** A menu object the shell reports: its resource id, id and kind. */
export type MenuItemReport = [rid: number, id: string, kind: MenuKind];
/** An item description as the shell takes it (built by the menu module). */
export type MenuItemWire = MenuReference | (MenuNewOptions & { handler?: string });
/** An icon as the shell takes it: a system image name, an image resource id, or RGBA pixels. */
export type MenuIconWire = string | number | { rgba: number[]; width: number; height: number };
/** The options of `plugin:menu|new`; which members count depends on the kind. */
export interface MenuNewOptions {
  id?: string;
  text?: string;
  enabled?: boolean;
  checked?: boolean;
  accelerator?: string;
  item?: unknown;
  icon?: MenuIconWire;
  items?: MenuItemWire[];
}
type Container = { rid: number; kind: "Menu" | "Submenu" };
type Titled = { rid: number; kind: Exclude<MenuKind, "Menu"> };
type Enablable = { rid: number; kind: "MenuItem" | "Submenu" | "Check" | "Icon" };

/** Every command the package calls: its arguments and its answer. */
export interface CommandMap {
  "plugin:app|version": Cmd<None, string>;
  "plugin:app|name": Cmd<None, string>;
  "plugin:app|identifier": Cmd<None, string>;
  "plugin:app|shell_version": Cmd<None, string>;
  "plugin:app|bundle_type": Cmd<None, string | null>;
  "plugin:app|supports_multiple_windows": Cmd<None, boolean>;

  "plugin:event|listen": Cmd<{ event: string; target: EventRecipient; handler: number }, number>;
  "plugin:event|unlisten": Cmd<{ event: string; eventId: number }, null>;
  "plugin:event|emit": Cmd<{ event: string; payload?: unknown }, null>;
  "plugin:event|emit_to": Cmd<{ target: EventRecipient; event: string; payload?: unknown }, null>;

  "plugin:image|new": Cmd<{ rgba: number[]; width: number; height: number }, number>;
  "plugin:image|rgba": Cmd<{ rid: number }, ArrayBuffer | number[]>;
  "plugin:image|size": Cmd<{ rid: number }, PhysicalSize>;

  "plugin:menu|new": Cmd<{ kind: MenuKind; options?: MenuNewOptions; handler?: string }, MenuReport>;
  "plugin:menu|create_default": Cmd<None, MenuReport>;
  "plugin:menu|append": Cmd<Container & { items: MenuItemWire[] }, null>;
  "plugin:menu|prepend": Cmd<Container & { items: MenuItemWire[] }, null>;
  "plugin:menu|insert": Cmd<Container & { items: MenuItemWire[]; position: number }, null>;
  "plugin:menu|remove": Cmd<Container & { item: MenuReference }, null>;
  "plugin:menu|remove_at": Cmd<Container & { position: number }, MenuItemReport | null>;
  "plugin:menu|items": Cmd<Container, MenuItemReport[]>;
  "plugin:menu|get": Cmd<Container & { id: string }, MenuItemReport | null>;
  "plugin:menu|popup": Cmd<Container & { window?: string | null; at?: Position | null }, null>;
  "plugin:menu|set_as_app_menu": Cmd<{ rid: number }, MenuReport | null>;
  "plugin:menu|set_as_window_menu": Cmd<{ rid: number; window?: string | null }, MenuReport | null>;
  "plugin:menu|text": Cmd<Titled, string>;
  "plugin:menu|set_text": Cmd<Titled & { text: string }, null>;
  "plugin:menu|is_enabled": Cmd<Enablable, boolean>;
  "plugin:menu|set_enabled": Cmd<Enablable & { enabled: boolean }, null>;
  "plugin:menu|set_accelerator": Cmd<
    { rid: number; kind: "MenuItem" | "Check" | "Icon"; accelerator: string | null },
    null
  >;
  "plugin:menu|set_icon": Cmd<{ rid: number; kind: "Icon" | "Submenu"; icon: MenuIconWire | null }, null>;
  "plugin:menu|is_checked": Cmd<{ rid: number }, boolean>;
  "plugin:menu|set_checked": Cmd<{ rid: number; checked: boolean }, null>;

  "plugin:path|resolve_directory": Cmd<{ directory: number; path?: string | null }, string>;
  "plugin:path|resolve": Cmd<{ paths: string[] }, string>;
  "plugin:path|normalize": Cmd<{ path: string }, string>;
  "plugin:path|join": Cmd<{ paths: string[] }, string>;
  "plugin:path|dirname": Cmd<{ path: string }, string>;
  "plugin:path|extname": Cmd<{ path: string }, string>;
  "plugin:path|basename": Cmd<{ path: string; ext?: string | null }, string>;
  "plugin:path|is_absolute": Cmd<{ path: string }, boolean>;

  "plugin:resources|close": Cmd<{ rid: number }, null>;

  "plugin:webview|get_all_webviews": Cmd<None, WebviewReference[]>;
  "plugin:webview|webview_position": Cmd<Labelled, PhysicalPosition>;
  "plugin:webview|webview_size": Cmd<Labelled, PhysicalSize>;
  "plugin:webview|print": Cmd<Labelled, null>;

  "plugin:window|title": Cmd<Labelled, string>;
  "plugin:window|theme": Cmd<Labelled, Theme>;
  "plugin:window|scale_factor": Cmd<Labelled, number>;
  "plugin:window|inner_position": Cmd<Labelled, PhysicalPosition>;
  "plugin:window|outer_position": Cmd<Labelled, PhysicalPosition>;
  "plugin:window|inner_size": Cmd<Labelled, PhysicalSize>;
  "plugin:window|outer_size": Cmd<Labelled, PhysicalSize>;
  "plugin:window|is_fullscreen": Cmd<Labelled, boolean>;
  "plugin:window|is_minimized": Cmd<Labelled, boolean>;
  "plugin:window|is_maximized": Cmd<Labelled, boolean>;
  "plugin:window|is_focused": Cmd<Labelled, boolean>;
  "plugin:window|is_decorated": Cmd<Labelled, boolean>;
  "plugin:window|is_resizable": Cmd<Labelled, boolean>;
  "plugin:window|is_maximizable": Cmd<Labelled, boolean>;
  "plugin:window|is_minimizable": Cmd<Labelled, boolean>;
  "plugin:window|is_closable": Cmd<Labelled, boolean>;
  "plugin:window|is_visible": Cmd<Labelled, boolean>;
  "plugin:window|is_enabled": Cmd<Labelled, boolean>;
  "plugin:window|is_always_on_top": Cmd<Labelled, boolean>;
  "plugin:window|current_monitor": Cmd<Labelled, Monitor | null>;
  "plugin:window|primary_monitor": Cmd<Labelled, Monitor | null>;
  "plugin:window|available_monitors": Cmd<Labelled, Monitor[]>;
  "plugin:window|monitor_from_point": Cmd<Labelled & { x: number; y: number }, Monitor | null>;
  "plugin:window|cursor_position": Cmd<Labelled, PhysicalPosition>;
  "plugin:window|get_all_windows": Cmd<None, string[]>;
  "plugin:window|internal_toggle_maximize": Cmd<Labelled, null>;
}

// The map's keys and the wrapped keys of surface.json are the same set: a
// command added to one only fails here until the other follows.
type Same<A, B> = [A] extends [B] ? ([B] extends [A] ? true : false) : false;
const mapMatchesSurface: Same<keyof CommandMap, WrappedCommand> = true;
void mapMatchesSurface;
