// Paths of the machine the shell runs on: the user's folders and the
// shell's own path rules ("/" separates components).
import { invoke } from "./core.js";

/** The folders `resolveDirectory` knows, by code. */
export const BaseDirectory = {
  Audio: 1,
  Cache: 2,
  Config: 3,
  Data: 4,
  LocalData: 5,
  Document: 6,
  Download: 7,
  Picture: 8,
  Public: 9,
  Video: 10,
  Resource: 11,
  Temp: 12,
  AppConfig: 13,
  AppData: 14,
  AppLocalData: 15,
  AppCache: 16,
  AppLog: 17,
  Desktop: 18,
  Executable: 19,
  Font: 20,
  Home: 21,
  Runtime: 22,
  Template: 23,
} as const;

/** A folder code of `BaseDirectory`. */
export type BaseDirectory = (typeof BaseDirectory)[keyof typeof BaseDirectory];

/**
 * A folder's location, joined with `path` when given. A folder this platform
 * does not have rejects with "unknown path".
 */
export async function resolveDirectory(directory: BaseDirectory, path?: string): Promise<string> {
  return invoke("plugin:path|resolve_directory", { directory, path: path ?? null });
}

/** An absolute path: the shell's current folder followed by the paths, normalised. */
export async function resolve(...paths: string[]): Promise<string> {
  return invoke("plugin:path|resolve", { paths });
}

/** The path without "." components and with ".." components applied. */
export async function normalize(path: string): Promise<string> {
  return invoke("plugin:path|normalize", { path });
}

/** The paths joined with "/", normalised; "." for none. */
export async function join(...paths: string[]): Promise<string> {
  return invoke("plugin:path|join", { paths });
}

/** The path without its last component. */
export async function dirname(path: string): Promise<string> {
  return invoke("plugin:path|dirname", { path });
}

/** The extension of the last component, without its dot. */
export async function extname(path: string): Promise<string> {
  return invoke("plugin:path|extname", { path });
}

/** The last component, without `ext` when it ends with it. */
export async function basename(path: string, ext?: string): Promise<string> {
  return invoke("plugin:path|basename", { path, ext: ext ?? null });
}

/** Whether the path begins with "/". */
export async function isAbsolute(path: string): Promise<boolean> {
  return invoke("plugin:path|is_absolute", { path });
}
