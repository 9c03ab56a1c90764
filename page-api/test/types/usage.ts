// Typical calls type-check; each @ts-expect-error line must be refused, or
// tsc fails on the unused directive.
import { invoke, isTavorin, Channel, ShellError } from "../../src/index.js";
import * as app from "../../src/app.js";
import { emit, emitTo, listen, once, unlisten, type ShellEvent } from "../../src/event.js";
import { Image } from "../../src/image.js";
import {
  CheckMenuItem,
  IconMenuItem,
  Menu,
  MenuItem,
  PredefinedMenuItem,
  Submenu,
  checkItem,
  separator,
  submenu,
} from "../../src/menu.js";
import { BaseDirectory, basename, join, resolveDirectory } from "../../src/path.js";
import { close } from "../../src/resources.js";
import { physical, type Monitor, type PhysicalSize, type Theme } from "../../src/types.js";
import { getAllWebviews, getCurrentWebview } from "../../src/webview.js";
import { getAllWindows, getCurrentWindow } from "../../src/window.js";

declare module "../../src/event.js" {
  interface AppEvents {
    "booking-saved": { id: string; nights: number };
  }
}

export async function typical(): Promise<void> {
  const inShell: boolean = isTavorin();
  void inShell;

  // invoke: arguments and answers follow the command map.
  const size: PhysicalSize = await invoke("plugin:window|inner_size");
  const title: string = await invoke("plugin:window|title", { label: "main" });
  const monitor: Monitor | null = await invoke("plugin:window|monitor_from_point", { x: 1, y: 2 });
  const joined: string = await invoke("plugin:path|join", { paths: ["a", "b"] });
  void [size, title, monitor, joined];

  // @ts-expect-error: a wrong argument type
  await invoke("plugin:window|title", { label: 7 });
  // @ts-expect-error: a missing required argument
  await invoke("plugin:path|join", {});
  // @ts-expect-error: a missing argument object with a required member
  await invoke("plugin:image|size");
  // @ts-expect-error: an unknown command
  await invoke("plugin:window|set_title", { value: "x" });
  // @ts-expect-error: a command of the link opener, granted to no page
  await invoke("plugin:opener|open_url", { url: "https://example.com" });
  // @ts-expect-error: the answer's type is kept
  const wrong: number = await invoke("plugin:window|title");
  void wrong;

  // Events: built-in payloads are typed, the application's own by merging.
  const stop = await listen("shell://theme-changed", (e) => {
    const theme: Theme = e.payload;
    void theme;
  });
  await stop();
  await listen("shell://drag-drop", (e) => {
    const paths: string[] = e.payload.paths;
    void paths;
  });
  await once("booking-saved", (e: ShellEvent<{ id: string; nights: number }>) => void e.payload.id);
  await listen("anything-else", (e) => void e.payload, { target: { kind: "Window", label: "main" } });
  await emit("booking-saved", { id: "b1", nights: 2 });
  await emitTo("main", "booking-saved", { id: "b1", nights: 2 });
  await unlisten("booking-saved", 3);

  // @ts-expect-error: a misspelled built-in event name
  await listen("shell://theme-change", () => {});
  // @ts-expect-error: a misspelled built-in event name, once
  await once("shell://resized", () => {});
  // @ts-expect-error: the payload of the application's own event is typed
  await emit("booking-saved", { id: 3 });
  // @ts-expect-error: a recipient of an unknown kind
  await emitTo({ kind: "Everyone" }, "x");

  // Window and web view.
  const win = getCurrentWindow();
  const theme: Theme = await win.theme();
  const monitors: Monitor[] = await win.availableMonitors();
  await win.onResized((s: PhysicalSize) => void s.width);
  await win.onCloseRequested(() => {}, { preventClose: true });
  await win.onDragDropEvent((e) => {
    if (e.type === "drop") void e.paths;
  });
  const labels: string[] = (await getAllWindows()).map((w) => w.label);
  await getCurrentWebview().print();
  const views = await getAllWebviews();
  void [theme, monitors, labels, views];
  // @ts-expect-error: monitorFromPoint needs both coordinates
  await win.monitorFromPoint(3);

  // App, path, image, resources.
  const version: string = await app.getVersion();
  const bundle: string | null = await app.getBundleType();
  const home: string = await resolveDirectory(BaseDirectory.Home, "x");
  await basename("a/b.txt", ".txt");
  await join("a", "b");
  void [version, bundle, home];
  // @ts-expect-error: not a directory code
  await resolveDirectory(99);
  const image = await Image.new(new Uint8Array(16), 2, 2);
  const bytes: Uint8Array = await image.rgba();
  void bytes;
  await close(image.rid);

  // Menus: every kind, actions, popups, the application's menu.
  const check = await CheckMenuItem.new({ text: "Show paid", checked: true });
  const menu = await Menu.new({
    items: [
      { text: "Reload", accelerator: "CmdOrCtrl+R", action: (id: string) => void id },
      separator(),
      check,
      checkItem({ text: "Compact", checked: false }),
      { text: "With icon", icon: "Refresh" },
      { item: { About: { name: "Tavorin", authors: ["Morivel"] } } },
      submenu("More", [{ text: "Inside" }]),
    ],
  });
  await menu.append(await MenuItem.new({ text: "Added" }));
  await menu.append(await IconMenuItem.new({ text: "Icon", icon: image }));
  await menu.append(await PredefinedMenuItem.new({ item: "Quit" }));
  await menu.append(await Submenu.new({ text: "Sub", items: [] }));
  await menu.popup(physical(10, 10));
  const previous: Menu | null = await menu.setAsAppMenu();
  void previous;
  for (const child of await menu.items()) void child.kind;
  // @ts-expect-error: a check item needs `checked`
  await CheckMenuItem.new({ text: "Unchecked" });
  // @ts-expect-error: an item needs its text
  await MenuItem.new({ id: "x" });
  // @ts-expect-error: not a predefined action
  await PredefinedMenuItem.new({ item: "Explode" });

  const channel = new Channel<string>((m) => void m.length);
  void channel;
  try {
    await invoke("plugin:app|name");
  } catch (e) {
    if (e instanceof ShellError) void e.message;
  }
}
