// The shell's page object, as the package reaches it. Not part of the
// package's API: the modules use it, pages use the modules.
import { NotInShellError } from "./errors.js";

/** The part of the shell's page object the package uses. */
interface ShellInternals {
  invoke(cmd: string, payload?: unknown, options?: unknown): Promise<unknown>;
  transformCallback(callback: (data: never) => void, once?: boolean): number;
  unregisterCallback(id: number): void;
  metadata?: { currentWindow?: { label?: string }; currentWebview?: { label?: string } };
}

interface ShellGlobals {
  isShell?: unknown;
  __SHELL_INTERNALS__?: Partial<ShellInternals>;
  __SHELL_EVENT_PLUGIN_INTERNALS__?: { unregisterListener?: (event: string, id: number) => void };
}

function globals(): ShellGlobals {
  return globalThis as unknown as ShellGlobals;
}

export function found(): ShellInternals | null {
  const g = globals();
  const internals = g.__SHELL_INTERNALS__;
  if (
    g.isShell !== true ||
    internals === null ||
    typeof internals !== "object" ||
    typeof internals.invoke !== "function" ||
    typeof internals.transformCallback !== "function" ||
    typeof internals.unregisterCallback !== "function"
  ) {
    return null;
  }
  return internals as ShellInternals;
}

/** The shell's page object; throws NotInShellError outside the shell. */
export function shell(): ShellInternals {
  const internals = found();
  if (internals === null) throw new NotInShellError();
  return internals;
}

/** The labels of the window and web view this page lives in, when the shell says. */
export function currentLabels(): { window?: string; webview?: string } {
  const metadata = found()?.metadata;
  return { window: metadata?.currentWindow?.label, webview: metadata?.currentWebview?.label };
}

/** The page's half of removing an event listener, where the shell provides it. */
export function unregisterListener(event: string, id: number): void {
  globals().__SHELL_EVENT_PLUGIN_INTERNALS__?.unregisterListener?.(event, id);
}

/** A number of bytes as the shell sends them: an ArrayBuffer, or their values. */
export function toBytes(value: ArrayBuffer | ArrayLike<number>): Uint8Array {
  return value instanceof ArrayBuffer ? new Uint8Array(value) : Uint8Array.from(value);
}
