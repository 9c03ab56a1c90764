// Events between the page and the shell: listening, emitting, and the typed
// names and payloads of the events the shell itself emits.
import type { EventRecipient } from "./commands.js";
import { shell, unregisterListener } from "./bridge.js";
import { invoke } from "./core.js";
import type { PhysicalPosition, PhysicalSize, Theme } from "./types.js";

export type { EventRecipient } from "./commands.js";

/** A drag's position over the web view, in physical pixels. */
export interface DragPosition {
  x: number;
  y: number;
}

/** The events the shell emits, by name, with their payloads. */
export interface BuiltinEvents {
  /** A window has been created. */
  "shell://window-created": { label: string };
  /** A web view has been attached. */
  "shell://webview-created": { label: string };
  /** The window's size changed. */
  "shell://resize": PhysicalSize;
  /** The window moved. */
  "shell://move": PhysicalPosition;
  /** The user or the system asked to close the window (see `Window.onCloseRequested`). */
  "shell://close-requested": null;
  /** The window was destroyed. */
  "shell://destroyed": null;
  /** The window gained focus. */
  "shell://focus": null;
  /** The window lost focus. */
  "shell://blur": null;
  /** The window's scale factor changed. */
  "shell://scale-change": { scaleFactor: number; size: PhysicalSize };
  /** The window's appearance changed. */
  "shell://theme-changed": Theme;
  /** A drag with files entered the web view. */
  "shell://drag-enter": { paths: string[]; position: DragPosition };
  /** The drag moved. */
  "shell://drag-over": { position: DragPosition };
  /** The files were dropped. */
  "shell://drag-drop": { paths: string[]; position: DragPosition };
  /** The drag left without dropping. */
  "shell://drag-leave": null;
}

/**
 * The application's own events, by name, with their payloads. Empty here;
 * the application adds its own by declaration merging:
 *
 * ```ts
 * declare module "@morivel/tavorin/event" {
 *   interface AppEvents { "booking-saved": { id: string } }
 * }
 * ```
 */
// eslint-disable-next-line @typescript-eslint/no-empty-interface
export interface AppEvents {}

/** The name of a built-in event. */
export type BuiltinEventName = keyof BuiltinEvents;

/**
 * An event name as the package takes it: any name outside the `shell://`
 * namespace, which holds only the built-in names (so a misspelled one is a
 * type error).
 */
export type EventName<E extends string> = E extends `shell://${string}`
  ? E extends BuiltinEventName
    ? E
    : never
  : E;

/** The payload an event of that name carries. */
export type EventPayload<E extends string> = E extends BuiltinEventName
  ? BuiltinEvents[E]
  : E extends keyof AppEvents
    ? AppEvents[E]
    : unknown;

/** What a listener receives. */
export interface ShellEvent<T> {
  /** The event's name. */
  event: string;
  /** The listener's id. */
  id: number;
  /** The payload; null when the event was emitted without one. */
  payload: T;
}

/** The handler of a listener. */
export type EventCallback<T> = (event: ShellEvent<T>) => void;

/** Removes a listener, from the page and from the shell. */
export type UnlistenFn = () => Promise<void>;

/** Options of `listen` and `once`. */
export interface ListenOptions {
  /** As whom to listen (default: `{ kind: "Any" }`, every event of the name). */
  target?: EventRecipient | string;
}

function recipient(target: EventRecipient | string | undefined): EventRecipient {
  if (target === undefined) return { kind: "Any" };
  return typeof target === "string" ? { kind: "AnyLabel", label: target } : target;
}

/**
 * Listens for an event. Resolves, once the shell has registered the
 * listener, to the function that removes it.
 *
 * ```ts
 * const stop = await listen("shell://theme-changed", (e) => applyTheme(e.payload));
 * ```
 */
export async function listen<E extends string>(
  event: EventName<E>,
  handler: EventCallback<EventPayload<E>>,
  options?: ListenOptions
): Promise<UnlistenFn> {
  const internals = shell();
  const handlerId = internals.transformCallback((e: never) => handler(e));
  let eventId: number;
  try {
    eventId = await invoke("plugin:event|listen", {
      event,
      target: recipient(options?.target),
      handler: handlerId,
    });
  } catch (error) {
    internals.unregisterCallback(handlerId);
    throw error;
  }
  // Removed once; a removal the shell refused may be tried again.
  let removed = false;
  return async () => {
    if (removed) return;
    removed = true;
    try {
      await unlisten(event, eventId);
    } catch (error) {
      removed = false;
      throw error;
    }
  };
}

/** Listens for the next event of the name only. */
export async function once<E extends string>(
  event: EventName<E>,
  handler: EventCallback<EventPayload<E>>,
  options?: ListenOptions
): Promise<UnlistenFn> {
  let stop: UnlistenFn | null = null;
  let heard = false;
  stop = await listen<E>(
    event,
    (e) => {
      if (heard) return;
      heard = true;
      void stop?.().catch(() => {});
      handler(e);
    },
    options
  );
  // An event may come before the shell's answer to the listen call does.
  if (heard) await stop();
  return stop;
}

/**
 * Removes the listener with that id: its handler from the page, and the
 * listener from the shell. An id that is not registered changes nothing.
 */
export async function unlisten(event: string, eventId: number): Promise<void> {
  shell();
  unregisterListener(event, eventId);
  await invoke("plugin:event|unlisten", { event, eventId });
}

/** Emits an event to every listener of the name, in every web view. */
export async function emit<E extends string>(
  event: EventName<E>,
  payload?: EventPayload<E>
): Promise<void> {
  await invoke("plugin:event|emit", { event, payload });
}

/**
 * Emits an event to the listeners a recipient reaches (a text is the label of
 * any window or web view), and to those that listen as `{ kind: "Any" }`.
 */
export async function emitTo<E extends string>(
  target: EventRecipient | string,
  event: EventName<E>,
  payload?: EventPayload<E>
): Promise<void> {
  await invoke("plugin:event|emit_to", { target: recipient(target), event, payload });
}
