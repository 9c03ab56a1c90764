// Images held by the shell, as RGBA pixels: for menu icons.
import { shell, toBytes } from "./bridge.js";
import { invoke } from "./core.js";
import { Resource } from "./resources.js";
import type { PhysicalSize } from "./types.js";

/** An image in the shell's resource table: RGBA bytes, rows top to bottom. */
export class Image extends Resource {
  /**
   * A new image from RGBA bytes (4 a pixel, rows top to bottom). The shell
   * keeps the bytes as they are given.
   */
  static async new(rgba: Uint8Array | number[], width: number, height: number): Promise<Image> {
    shell();
    const rid = await invoke("plugin:image|new", { rgba: Array.from(rgba), width, height });
    return new Image(rid);
  }

  /** The image's RGBA bytes. */
  async rgba(): Promise<Uint8Array> {
    return toBytes(await invoke("plugin:image|rgba", { rid: this.rid }));
  }

  /** The image's size in pixels. */
  async size(): Promise<PhysicalSize> {
    return invoke("plugin:image|size", { rid: this.rid });
  }
}
