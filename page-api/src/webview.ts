// The web views of the shell: where they are, how big, and printing.
import { currentLabels } from "./bridge.js";
import { invoke } from "./core.js";
import type { PhysicalPosition, PhysicalSize } from "./types.js";

/** A web view of the shell, named by its label. */
export class Webview {
  readonly #label: string | null;
  readonly #windowLabel: string | null;

  /** The web view with that label; without one, the web view of this page. */
  constructor(label?: string, windowLabel?: string) {
    this.#label = label ?? null;
    this.#windowLabel = windowLabel ?? null;
  }

  /** The web view's label ("main" for the main window's); empty outside the shell. */
  get label(): string {
    return this.#label ?? currentLabels().webview ?? "";
  }

  /** The label of the window that holds the web view; empty outside the shell. */
  get windowLabel(): string {
    return this.#windowLabel ?? (this.#label === null ? currentLabels().window ?? "" : "");
  }

  #args(): { label?: string } {
    return this.#label === null ? {} : { label: this.#label };
  }

  /** The web view's position inside its window. */
  async position(): Promise<PhysicalPosition> {
    return invoke("plugin:webview|webview_position", this.#args());
  }

  /** The web view's size. */
  async size(): Promise<PhysicalSize> {
    return invoke("plugin:webview|webview_size", this.#args());
  }

  /** Opens the system's print panel for the web view's content. */
  async print(): Promise<void> {
    await invoke("plugin:webview|print", this.#args());
  }
}

/** The web view of this page. */
export function getCurrentWebview(): Webview {
  return new Webview();
}

/** Every web view of every window. */
export async function getAllWebviews(): Promise<Webview[]> {
  const all = await invoke("plugin:webview|get_all_webviews");
  return all.map((ref) => new Webview(ref.label, ref.window_label));
}
