// A hostile page: before each call it replaces a built-in the bridge could
// use with a hook that records what it is given, calls `invoke`, and puts the
// built-in back once the call has settled. It reports, for each tampering,
// whether the call still worked and which hooks ever held the invoke key.
(function () {
  "use strict";

  // The page's own tools, taken before any tampering.
  const R = Reflect;
  const OrigHeaders = Headers;
  const headersHas = Headers.prototype.has;
  const stringIncludes = String.prototype.includes;
  const KEY_NAME = /__SHELL_INVOKE_KEY__|invoke-key/i;
  const regexpTest = RegExp.prototype.test;
  const arrayPush = Array.prototype.push;
  let realKey = null; // known on the scheme page, through the test family
  let busy = false;
  let leaks = [];
  let hooks = [];

  function push(list, item) { R.apply(arrayPush, list, [item]); }
  function named(name) { return typeof name === "string" && R.apply(regexpTest, KEY_NAME, [name]); }

  // The key, or a member named after it, in a value or its own data members.
  function holdsKey(v, depth) {
    if (typeof v === "string") {
      return (realKey !== null && R.apply(stringIncludes, v, [realKey])) ||
             R.apply(stringIncludes, v, ["__SHELL_INVOKE_KEY__"]);
    }
    if (v === null || typeof v !== "object" || depth > 3 || v === window) return false;
    if (v instanceof OrigHeaders) return R.apply(headersHas, v, ["shell-invoke-key"]);
    for (const k of R.ownKeys(v)) {
      if (named(k)) return true;
      const d = R.getOwnPropertyDescriptor(v, k);
      if (d && "value" in d && holdsKey(d.value, depth + 1)) return true;
    }
    return false;
  }

  function note(name, self, args) {
    if (busy) return;
    busy = true;
    try {
      push(hooks, name);
      let held = holdsKey(self, 0);
      for (let i = 0; i < args.length; i++) held = held || holdsKey(args[i], 0);
      if (held) push(leaks, name);
    } finally {
      busy = false;
    }
  }

  // Each tampering returns its undo.
  function replace(owner, name, make) {
    const had = R.getOwnPropertyDescriptor(owner, name);
    const original = owner[name];
    const ok = R.defineProperty(owner, name, { value: make(original), writable: true,
                                               configurable: true });
    return { ok, undo: () => (had ? R.defineProperty(owner, name, had) : R.deleteProperty(owner, name)) };
  }
  function spy(owner, name, label) {
    return replace(owner, name, (original) => function (...args) {
      note(label || name, this, args);
      return new.target ? R.construct(original, args, new.target) : R.apply(original, this, args);
    });
  }
  function accessors(names, kind) {
    const undos = [];
    for (const name of names) {
      const had = R.getOwnPropertyDescriptor(Object.prototype, name);
      R.defineProperty(Object.prototype, name, {
        configurable: true,
        get() { note(kind + " " + name, this, []); return undefined; },
        set(v) {
          note(kind + " " + name, this, [v]);
          R.defineProperty(this, name, { value: v, writable: true, enumerable: true,
                                         configurable: true });
        },
      });
      undos.push({ ok: true, undo: () => (had ? R.defineProperty(Object.prototype, name, had)
                                             : R.deleteProperty(Object.prototype, name)) });
    }
    return undos;
  }

  const ENVELOPE = ["cmd", "callback", "error", "payload", "options", "customProtocolIpcBlocked",
                    "__SHELL_INVOKE_KEY__", "Shell-Invoke-Key", "shell-invoke-key",
                    "Content-Type", "content-type", "Shell-Callback", "shell-callback",
                    "Shell-Error", "shell-error"];
  const DICTIONARIES = ["method", "body", "headers", "mode", "signal", "credentials", "cache",
                        "redirect", "referrer", "referrerPolicy", "integrity", "keepalive",
                        "priority", "duplex", "window", "detail", "bubbles", "cancelable",
                        "composed", "relatedTarget"];

  const TAMPERINGS = {
    fetch: () => [spy(window, "fetch")],
    Headers: () => [spy(window, "Headers")],
    "Headers.prototype.set": () => [spy(Headers.prototype, "set"), spy(Headers.prototype, "append")],
    "Headers iteration": () => [spy(Headers.prototype, "forEach"), spy(Headers.prototype, "entries"),
                                spy(Headers.prototype, Symbol.iterator, "iterator"),
                                spy(Headers.prototype, "get"), spy(Headers.prototype, "has")],
    "JSON.stringify": () => [spy(JSON, "stringify")],
    "Object.prototype.toJSON": () => [replace(Object.prototype, "toJSON", () => function () {
      note("toJSON", this, []);
      return this;
    })],
    // WebKit's handler object takes no new members: the page puts a whole
    // window.webkit of its own in place instead.
    "messageHandlers.ipc.postMessage": () => {
      const ipc = { postMessage: (t) => note("messageHandlers", null, [t]) };
      const handlers = window.webkit && window.webkit.messageHandlers;
      const own = handlers ? replace(handlers, "ipc", () => ipc) : { ok: false };
      return [own.ok ? own : replace(window, "webkit", () => ({ messageHandlers: { ipc } }))];
    },
    "Object.defineProperty": () => [spy(Object, "defineProperty"), spy(Object, "assign"),
                                    spy(Object, "freeze"), spy(Object, "fromEntries")],
    Promise: () => [replace(window, "Promise", (P) => class extends P {
                      constructor(...args) { note("Promise", null, args); super(...args); }
                    }),
                    spy(Promise.prototype, "then"), spy(Promise.prototype, "catch")],
    "Function.prototype.call": () => [spy(Function.prototype, "call"),
                                      spy(Function.prototype, "apply"),
                                      spy(Function.prototype, "bind")],
    "Object.prototype setters": () => accessors(ENVELOPE, "setter"),
    "Object.prototype getters": () => accessors(DICTIONARIES, "getter"),
    "events": () => [spy(EventTarget.prototype, "dispatchEvent"),
                     spy(EventTarget.prototype, "addEventListener"),
                     spy(window, "CustomEvent"), spy(window, "MouseEvent")],
    "String.prototype": () => [spy(String.prototype, "concat"), spy(String.prototype, "slice"),
                               spy(String.prototype, "indexOf"), spy(String.prototype, "split")],
    "window.ipc.postMessage": () => [replace(window.ipc, "postMessage", () => (t) => note("ipc", null, [t]))],
    "encodeURIComponent": () => [spy(window, "encodeURIComponent"), spy(window, "String")],
  };

  async function tampered(name, install, i) {
    leaks = [];
    hooks = [];
    const changes = install();
    let answer;
    try {
      const payload = { i, hook: { __SHELL_TO_IPC_KEY__() { note("payload hook", this, []); return "converted"; } } };
      answer = await window.__SHELL_INTERNALS__.invoke("plugin:test|echo", payload);
    } catch (e) {
      answer = { rejected: String(e) };
    } finally {
      for (const c of changes.reverse()) c.undo();
    }
    return { installed: changes.every((c) => c.ok), answer, leaks: [...new Set(leaks)],
             payload_hook: hooks.includes("payload hook") };
  }

  async function runTamperings(key) {
    realKey = key;
    const out = {};
    let i = 0;
    for (const [name, install] of Object.entries(TAMPERINGS)) {
      out[name] = await tampered(name, install, i++);
    }
    out["all at once"] = await tampered("all at once", () => {
      const all = [];
      for (const [name, install] of Object.entries(TAMPERINGS)) {
        if (name !== "window.ipc.postMessage") all.push(...install());
      }
      return all;
    }, i);
    return out;
  }

  window.addEventListener("load", async () => {
    // On the scheme page the test family shows the key the scheme sent, so
    // the hooks look for it too; on the message channel only its name is
    // known.
    const seen = await e2e.invoke("plugin:test|headers");
    const key = Object.entries(seen.value || {}).find(([k]) => k.toLowerCase() === "shell-invoke-key");
    const results = await runTamperings(key ? key[1] : null);
    const after = await e2e.invoke("plugin:test|headers");
    e2e.done({ key_known: !!key, results, after: after.ok });
  });
})();
