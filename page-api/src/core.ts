// The bridge to the shell: typed command calls, page channels, and the test
// for whether the page runs in the shell at all.
import { found, shell } from "./bridge.js";
import type { CommandMap } from "./commands.js";
import { ShellError } from "./errors.js";

export { NOT_IN_SHELL, NotInShellError, ShellError } from "./errors.js";

/** Whether the page runs in the Tavorin desktop client (false in a browser tab or in Node). */
export function isTavorin(): boolean {
  return found() !== null;
}

/** Every command key the package can call. */
export type Command = keyof CommandMap;
/** The arguments of a command. */
export type CommandArgs<K extends Command> = CommandMap[K]["args"];
/** The answer of a command. */
export type CommandAnswer<K extends Command> = CommandMap[K]["answer"];

// The arguments may be left out when none is required.
type ArgsParameter<K extends Command> = {} extends CommandArgs<K>
  ? [args?: CommandArgs<K>]
  : [args: CommandArgs<K>];

/**
 * Calls a command of the shell and resolves to its answer. A refusal or an
 * error of the command rejects with a ShellError carrying the shell's text;
 * outside the shell every call rejects with a NotInShellError.
 *
 * ```ts
 * const size = await invoke("plugin:window|inner_size");
 * const title = await invoke("plugin:window|title", { label: "main" });
 * ```
 */
export async function invoke<K extends Command>(
  cmd: K,
  ...args: ArgsParameter<K>
): Promise<CommandAnswer<K>> {
  const internals = shell();
  try {
    return (await internals.invoke(cmd, args[0] ?? {})) as CommandAnswer<K>;
  } catch (error) {
    throw error instanceof Error ? error : new ShellError(error);
  }
}

/** One message a channel carries: in order, then the end notice. */
type ChannelMessage<T> = { message: T; index: number } | { end: true; index: number };

/**
 * A page channel: a command sends any number of messages to it, long after
 * its own answer. Messages reach `onmessage` in the order they were sent;
 * after the shell's end notice the channel is released.
 *
 * A channel is registered with the shell when it is first passed to a
 * command, so one can be made anywhere; outside the shell it never is.
 */
export class Channel<T = unknown> {
  onmessage: (message: T) => void;
  #id: number | null = null;
  #next = 0;
  #waiting = new Map<number, T>();
  #end: number | null = null;

  constructor(onmessage?: (message: T) => void) {
    this.onmessage = onmessage ?? (() => {});
  }

  /** The callback id the shell knows the channel by; registers it on first use. */
  get id(): number {
    if (this.#id === null) {
      this.#id = shell().transformCallback((data: never) => this.#receive(data));
    }
    return this.#id;
  }

  #receive(data: ChannelMessage<T>): void {
    if ("end" in data) {
      this.#end = data.index;
    } else {
      this.#waiting.set(data.index, data.message);
    }
    // Messages may arrive out of order; each waits for those before it.
    while (this.#waiting.has(this.#next)) {
      const message = this.#waiting.get(this.#next) as T;
      this.#waiting.delete(this.#next);
      this.#next++;
      this.onmessage(message);
    }
    if (this.#end !== null && this.#next >= this.#end) this.close();
  }

  /**
   * Stops listening: later messages are dropped. Passed to a command again,
   * the channel starts afresh, as a new one would.
   */
  close(): void {
    if (this.#id !== null) {
      found()?.unregisterCallback(this.#id);
      this.#id = null;
    }
    this.#next = 0;
    this.#waiting.clear();
    this.#end = null;
  }

  /** The channel's argument form, as commands take it. */
  toJSON(): string {
    return `__CHANNEL__:${this.id}`;
  }
}

