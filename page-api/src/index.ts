// The page API of the Tavorin desktop client. Each family of commands is a
// module of its own (`@morivel/tavorin/window`, ...); this module gathers
// them under one name each.
export { invoke, isTavorin, Channel, NotInShellError, ShellError, NOT_IN_SHELL } from "./core.js";
export type { Command, CommandArgs, CommandAnswer } from "./core.js";
export type { CommandMap, EventRecipient } from "./commands.js";
export * from "./types.js";
export * as app from "./app.js";
export * as event from "./event.js";
export * as image from "./image.js";
export * as menu from "./menu.js";
export * as path from "./path.js";
export * as resources from "./resources.js";
export * as webview from "./webview.js";
export * as window from "./window.js";
