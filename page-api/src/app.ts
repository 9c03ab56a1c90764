// What the shell tells about the application.
import { invoke } from "./core.js";

/** The application's version ("0.1.8"). */
export async function getVersion(): Promise<string> {
  return invoke("plugin:app|version");
}

/** The product name ("Tavorin"). */
export async function getName(): Promise<string> {
  return invoke("plugin:app|name");
}

/** The application identifier ("com.morivel.desktop"). */
export async function getIdentifier(): Promise<string> {
  return invoke("plugin:app|identifier");
}

/** The shell's own version text. */
export async function getShellVersion(): Promise<string> {
  return invoke("plugin:app|shell_version");
}

/** The kind of installation package the shell came in ("deb"), or null for none. */
export async function getBundleType(): Promise<string | null> {
  return invoke("plugin:app|bundle_type");
}

/** Whether the shell can have more than one window. */
export async function supportsMultipleWindows(): Promise<boolean> {
  return invoke("plugin:app|supports_multiple_windows");
}
