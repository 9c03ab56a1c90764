// The windows of the shell: their queries, their events, and the one change
// the hosted application may make (toggling maximisation).
import type { EventRecipient } from "./commands.js";
import { currentLabels } from "./bridge.js";
import { invoke } from "./core.js";
import {
  listen,
  type BuiltinEvents,
  type DragPosition,
  type EventCallback,
  type EventName,
  type EventPayload,
  type UnlistenFn,
} from "./event.js";
import type { Monitor, PhysicalPosition, PhysicalSize, Theme } from "./types.js";

/** What `onDragDropEvent` reports. */
export type DragDropEvent =
  | { type: "enter"; paths: string[]; position: DragPosition }
  | { type: "over"; position: DragPosition }
  | { type: "drop"; paths: string[]; position: DragPosition }
  | { type: "leave" };

/** Options of `onCloseRequested`. */
export interface CloseRequestedOptions {
  /**
   * Keep the window open while the listener is registered (the default).
   * With false the listener only hears close requests and the window closes
   * as usual.
   */
  preventClose?: boolean;
}

// Several listeners as one: all of them or, when one fails, none.
async function together(listeners: (() => Promise<UnlistenFn>)[]): Promise<UnlistenFn> {
  const stops: UnlistenFn[] = [];
  const stopAll = async () => {
    await Promise.all(stops.map((stop) => stop()));
  };
  try {
    for (const start of listeners) stops.push(await start());
  } catch (error) {
    await stopAll().catch(() => {});
    throw error;
  }
  return stopAll;
}

/** A window of the shell, named by its label. */
export class Window {
  readonly #label: string | null;

  /** The window with that label; without one, the window of this page. */
  constructor(label?: string) {
    this.#label = label ?? null;
  }

  /** The window's label ("main" for the main window); empty outside the shell. */
  get label(): string {
    return this.#label ?? currentLabels().window ?? "";
  }

  #args(): { label?: string } {
    return this.#label === null ? {} : { label: this.#label };
  }

  /** The window's title. */
  async title(): Promise<string> {
    return invoke("plugin:window|title", this.#args());
  }
  /** The window's effective appearance. */
  async theme(): Promise<Theme> {
    return invoke("plugin:window|theme", this.#args());
  }
  /** Physical pixels per logical unit. */
  async scaleFactor(): Promise<number> {
    return invoke("plugin:window|scale_factor", this.#args());
  }
  /** The position of the content area on the screen. */
  async innerPosition(): Promise<PhysicalPosition> {
    return invoke("plugin:window|inner_position", this.#args());
  }
  /** The position of the whole window frame on the screen. */
  async outerPosition(): Promise<PhysicalPosition> {
    return invoke("plugin:window|outer_position", this.#args());
  }
  /** The size of the content area. */
  async innerSize(): Promise<PhysicalSize> {
    return invoke("plugin:window|inner_size", this.#args());
  }
  /** The size of the whole window frame. */
  async outerSize(): Promise<PhysicalSize> {
    return invoke("plugin:window|outer_size", this.#args());
  }
  async isFullscreen(): Promise<boolean> {
    return invoke("plugin:window|is_fullscreen", this.#args());
  }
  async isMinimized(): Promise<boolean> {
    return invoke("plugin:window|is_minimized", this.#args());
  }
  async isMaximized(): Promise<boolean> {
    return invoke("plugin:window|is_maximized", this.#args());
  }
  async isFocused(): Promise<boolean> {
    return invoke("plugin:window|is_focused", this.#args());
  }
  async isDecorated(): Promise<boolean> {
    return invoke("plugin:window|is_decorated", this.#args());
  }
  async isResizable(): Promise<boolean> {
    return invoke("plugin:window|is_resizable", this.#args());
  }
  async isMaximizable(): Promise<boolean> {
    return invoke("plugin:window|is_maximizable", this.#args());
  }
  async isMinimizable(): Promise<boolean> {
    return invoke("plugin:window|is_minimizable", this.#args());
  }
  async isClosable(): Promise<boolean> {
    return invoke("plugin:window|is_closable", this.#args());
  }
  async isVisible(): Promise<boolean> {
    return invoke("plugin:window|is_visible", this.#args());
  }
  async isEnabled(): Promise<boolean> {
    return invoke("plugin:window|is_enabled", this.#args());
  }
  async isAlwaysOnTop(): Promise<boolean> {
    return invoke("plugin:window|is_always_on_top", this.#args());
  }
  /** The monitor that holds the window, or null. */
  async currentMonitor(): Promise<Monitor | null> {
    return invoke("plugin:window|current_monitor", this.#args());
  }
  /** The main monitor, or null. */
  async primaryMonitor(): Promise<Monitor | null> {
    return invoke("plugin:window|primary_monitor", this.#args());
  }
  /** Every monitor. */
  async availableMonitors(): Promise<Monitor[]> {
    return invoke("plugin:window|available_monitors", this.#args());
  }
  /** The monitor that holds a point of the screen (physical pixels), or null. */
  async monitorFromPoint(x: number, y: number): Promise<Monitor | null> {
    return invoke("plugin:window|monitor_from_point", { ...this.#args(), x, y });
  }
  /** The mouse pointer's position on the screen. */
  async cursorPosition(): Promise<PhysicalPosition> {
    return invoke("plugin:window|cursor_position", this.#args());
  }
  /**
   * Maximises the window, or restores it when it is maximised, as a
   * double-click on a drag region does. A window that cannot be resized stays
   * as it is.
   */
  async toggleMaximize(): Promise<void> {
    await invoke("plugin:window|internal_toggle_maximize", this.#args());
  }

  /** Listens for an event addressed to this window (and for those addressed to everyone). */
  async listen<E extends string>(
    event: EventName<E>,
    handler: EventCallback<EventPayload<E>>
  ): Promise<UnlistenFn> {
    return listen<E>(event, handler, { target: this.#recipient() });
  }

  #recipient(): EventRecipient {
    return { kind: "Window", label: this.label };
  }

  #on<E extends keyof BuiltinEvents>(event: E, handler: (payload: BuiltinEvents[E]) => void) {
    return this.listen<E>(event as EventName<E>, (e) => handler(e.payload as BuiltinEvents[E]));
  }

  /** The window's new size, each time it changes. */
  async onResized(handler: (size: PhysicalSize) => void): Promise<UnlistenFn> {
    return this.#on("shell://resize", handler);
  }
  /** The window's new position, each time it moves. */
  async onMoved(handler: (position: PhysicalPosition) => void): Promise<UnlistenFn> {
    return this.#on("shell://move", handler);
  }
  /** True when the window gains focus, false when it loses it. */
  async onFocusChanged(handler: (focused: boolean) => void): Promise<UnlistenFn> {
    return together([
      () => this.#on("shell://focus", () => handler(true)),
      () => this.#on("shell://blur", () => handler(false)),
    ]);
  }
  /** The new scale factor and size, each time the scale factor changes. */
  async onScaleChanged(
    handler: (change: BuiltinEvents["shell://scale-change"]) => void
  ): Promise<UnlistenFn> {
    return this.#on("shell://scale-change", handler);
  }
  /** The window's new appearance, each time it changes. */
  async onThemeChanged(handler: (theme: Theme) => void): Promise<UnlistenFn> {
    return this.#on("shell://theme-changed", handler);
  }
  /**
   * Each request to close the window (its close button, the window manager).
   * While this listener is registered the window stays open: the hosted
   * application cannot close the window itself, so to let the user close it
   * remove the listener, and the next request closes it. With
   * `{ preventClose: false }` the listener only hears the requests.
   */
  async onCloseRequested(
    handler: () => void,
    options?: CloseRequestedOptions
  ): Promise<UnlistenFn> {
    if (options?.preventClose === false) {
      return listen("shell://close-requested", () => handler(), { target: { kind: "Any" } });
    }
    return this.#on("shell://close-requested", () => handler());
  }
  /** Files dragged over the window's web view and dropped on it, with their paths. */
  async onDragDropEvent(handler: (event: DragDropEvent) => void): Promise<UnlistenFn> {
    return together([
      () => this.#on("shell://drag-enter", (p) => handler({ type: "enter", ...p })),
      () => this.#on("shell://drag-over", (p) => handler({ type: "over", ...p })),
      () => this.#on("shell://drag-drop", (p) => handler({ type: "drop", ...p })),
      () => this.#on("shell://drag-leave", () => handler({ type: "leave" })),
    ]);
  }
}

/** The window of this page. */
export function getCurrentWindow(): Window {
  return new Window();
}

/** Every window of the shell. */
export async function getAllWindows(): Promise<Window[]> {
  const labels = await invoke("plugin:window|get_all_windows");
  return labels.map((label) => new Window(label));
}
