// Native objects the page made (images, menus, menu items) live in the
// shell's resource tables, named by resource ids.
import { invoke } from "./core.js";

/** A native object held for the page, named by its resource id. */
export class Resource {
  readonly rid: number;

  constructor(rid: number) {
    this.rid = rid;
  }

  /** Releases the object; the id names nothing afterwards. */
  async close(): Promise<void> {
    await close(this.rid);
  }
}

/** Releases the object with that resource id. */
export async function close(rid: number): Promise<void> {
  await invoke("plugin:resources|close", { rid });
}
