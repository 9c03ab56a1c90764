// What a call rejects with.

/** The text of every rejection outside the shell. */
export const NOT_IN_SHELL = "not running in the Tavorin desktop client";

/** Raised (as a rejection) by every call made outside the shell. */
export class NotInShellError extends Error {
  constructor() {
    super(NOT_IN_SHELL);
    this.name = "NotInShellError";
  }
}

/**
 * The shell answered a call with an error. `message` is the shell's text,
 * unchanged; `value` is the error value as the shell sent it (a text for
 * every error the shell's own commands give).
 */
export class ShellError extends Error {
  readonly value: unknown;
  constructor(value: unknown) {
    super(typeof value === "string" ? value : JSON.stringify(value));
    this.name = "ShellError";
    this.value = value;
  }
}
