// Runs the rendered page scripts in Node.js against a stand-in page (fetch,
// the script-message handler, timers, the console) and checks what the
// page side sends and how it settles calls. Prints one JSON object: check
// name -> {pass, detail}.
//
//   node page_scripts_driver.js SCRIPTS.json KEY
"use strict";

const fs = require("fs");
const vm = require("vm");

const [scriptsFile, invokeKey] = process.argv.slice(2);
// {page: the page world's scripts, world: the shell world's}
const scripts = JSON.parse(fs.readFileSync(scriptsFile, "utf8"));

// ---- the stand-in page ------------------------------------------------------

const page = {
  fetches: [], // {url, init}
  respond: null, // (url, init) -> Promise<Response>
  messages: [], // texts posted to the "ipc" handler
  frames: [], // the frame URL posted with each
  warnings: [],
  errors: [],
  listeners: {},
};
const PAGE_URL = "https://app.example/page?q=1";
// What the engine records, recorded past any hook a tampering check sets.
const arrayPush = Array.prototype.push;
const record = (list, item) => Reflect.apply(arrayPush, list, [item]);

// The DOM both worlds share: the document and the elements made in it.
class MouseEvent extends Event {
  #relatedTarget;
  constructor(type, init) {
    super(type, init);
    this.#relatedTarget = (init && init.relatedTarget) || null;
  }
  get relatedTarget() {
    return this.#relatedTarget;
  }
}
const document = new EventTarget();
document.createElement = () => new EventTarget();

globalThis.window = globalThis;
globalThis.document = document;
globalThis.MouseEvent = MouseEvent;
// The page's world has no message handler: it lives in the shell's world.
globalThis.webkit = { messageHandlers: {} };

// The shell's own world: globals of its own over the shared DOM. `origin`
// is the document's serialised origin: "null" when it is opaque.
function shellWorld(messages, frames, origin = new URL(PAGE_URL).origin) {
  const world = vm.createContext({
    document,
    MouseEvent,
    origin,
    location: { href: PAGE_URL },
    webkit: {
      messageHandlers: {
        ipc: {
          // The frame URL, a line feed, the text: as the native side reads it.
          postMessage: (posted) => {
            const lf = typeof posted === "string" ? posted.indexOf("\n") : -1;
            if (lf >= 0) {
              record(frames, posted.slice(0, lf));
              record(messages, posted.slice(lf + 1));
            }
          },
        },
      },
    },
  });
  world.window = world;
  return world;
}
globalThis.fetch = (url, init) => {
  record(page.fetches, { url, init });
  return page.respond(url, init);
};
globalThis.addEventListener = (type, fn) => {
  (page.listeners[type] = page.listeners[type] || []).push(fn);
};
const realConsole = console;
globalThis.console = {
  log: realConsole.log,
  warn: (...args) => page.warnings.push(args.map(String).join(" ")),
  error: (...args) => page.errors.push(args.map(String).join(" ")),
};

// The bridge object stays swappable so that a page without `ipc` can be
// staged: bridge_object.js keeps a __SHELL_INTERNALS__ that is already there.
let current = { plugins: {} };
const bridge = current;
Object.defineProperty(globalThis, "__SHELL_INTERNALS__", {
  configurable: true,
  get: () => current,
});

// The random source, with a way to make its next blocks all one value.
const realCrypto = globalThis.crypto;
let clashingBlocks = 0;
Object.defineProperty(globalThis, "crypto", {
  configurable: true,
  value: {
    getRandomValues(array) {
      if (clashingBlocks > 0) {
        --clashingBlocks;
        return array.fill(7);
      }
      return realCrypto.getRandomValues(array);
    },
  },
});

// The page's scripts first, then the shell world's: the link between the
// two holds in either order (checked below in fresh worlds).
for (const script of scripts.page) vm.runInThisContext(script);
const world = shellWorld(page.messages, page.frames);
for (const script of scripts.world) vm.runInContext(script, world);

// A broken script's stray exceptions are recorded, not fatal: the checks
// still report.
const uncaught = [];
process.on("uncaughtException", (e) => uncaught.push(String(e)));
process.on("unhandledRejection", (e) => uncaught.push(String(e)));

// ---- checks -------------------------------------------------------------

const results = {};
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function reply(body, headers) {
  return Promise.resolve(new Response(body, { headers }));
}
function reset() {
  page.fetches = [];
  page.messages.length = 0;
  page.frames.length = 0;
  page.warnings = [];
  page.errors = [];
}

async function check(name, fn) {
  reset();
  try {
    // A call that never settles fails its check instead of hanging the run.
    const timeout = new Promise((_, reject) =>
      setTimeout(() => reject(new Error("timed out")), 5000));
    const detail = await Promise.race([fn(), timeout]);
    results[name] = { pass: detail === true, detail: detail === true ? "" : String(detail) };
  } catch (e) {
    results[name] = { pass: false, detail: String(e && e.stack ? e.stack : e) };
  }
}

function expect(cond, what) {
  if (!cond) throw new Error(what);
}
function same(a, b, what) {
  const x = JSON.stringify(a);
  const y = JSON.stringify(b);
  if (x !== y) throw new Error(`${what}: ${x} !== ${y}`);
}

// Runs call() with the page's globals tampered with as a hostile page would
// (every built-in the bridge could use replaced by a hook that records what
// it was given), puts them back, and answers which hooks saw the key.
async function tampered(call) {
  const leaks = [];
  const hooked = [];
  const OrigHeaders = Headers;
  const headersGet = OrigHeaders.prototype.get;
  // The key in a value, or in its own data members two levels down.
  const holdsKey = (v, depth = 0) => {
    if (typeof v === "string") return v.includes(invokeKey);
    if (v === null || typeof v !== "object" || depth > 2 || v === globalThis) return false;
    if (v instanceof OrigHeaders) return holdsKey(Reflect.apply(headersGet, v, ["shell-invoke-key"]));
    return Reflect.ownKeys(v).some((k) => {
      const d = Reflect.getOwnPropertyDescriptor(v, k);
      return d && "value" in d && holdsKey(d.value, depth + 1);
    });
  };
  // The hooks' own work (and the driver's) goes through them unnoted.
  let busy = false;
  const note = (name, self, args) => {
    if (busy) return;
    busy = true;
    try {
      hooked.push(name);
      if (holdsKey(self) || args.some(holdsKey)) leaks.push(name);
    } finally {
      busy = false;
    }
  };
  const restore = [];
  const replace = (owner, name, make) => {
    const had = Reflect.getOwnPropertyDescriptor(owner, name);
    restore.push(() => (had ? Reflect.defineProperty(owner, name, had) : Reflect.deleteProperty(owner, name)));
    const original = owner[name];
    Reflect.defineProperty(owner, name, { value: make(original), writable: true, configurable: true });
  };
  const spy = (owner, name) =>
    replace(owner, name, (original) => function (...args) {
      note(name, this, args);
      return new.target ? Reflect.construct(original, args, new.target) : Reflect.apply(original, this, args);
    });
  spy(globalThis, "fetch");
  spy(globalThis, "Headers");
  for (const m of ["set", "append", "get", "forEach", "entries"]) spy(OrigHeaders.prototype, m);
  spy(JSON, "stringify");
  spy(Object, "defineProperty");
  spy(Object, "assign");
  spy(Function.prototype, "call");
  spy(Function.prototype, "apply");
  spy(Promise.prototype, "then");
  spy(Map.prototype, "get");
  spy(Map.prototype, "set");
  spy(String.prototype, "concat");
  spy(Array.prototype, "push");
  spy(globalThis, "encodeURIComponent");
  spy(globalThis, "CustomEvent");
  spy(EventTarget.prototype, "dispatchEvent");
  spy(globalThis.crypto, "getRandomValues");
  replace(globalThis, "Promise", (P) => class extends P {
    constructor(...args) { note("Promise", null, args); super(...args); }
  });
  globalThis.webkit.messageHandlers.ipc = { postMessage: (t) => note("messageHandlers.ipc", null, [t]) };
  restore.push(() => delete globalThis.webkit.messageHandlers.ipc);
  replace(Object.prototype, "toJSON", () => function () { note("toJSON", this, []); return this; });
  // Getters a dictionary read could reach, setters on the names the
  // message and the request use.
  for (const name of ["method", "body", "headers", "mode", "signal", "credentials", "cache",
                      "redirect", "referrer", "integrity", "keepalive", "priority", "duplex",
                      "detail", "bubbles", "cancelable", "composed", "relatedTarget", "cmd",
                      "callback", "error", "payload", "options", "customProtocolIpcBlocked",
                      "__SHELL_INVOKE_KEY__", "Shell-Invoke-Key", "shell-invoke-key",
                      "content-type", "shell-callback", "shell-error"]) {
    const had = Reflect.getOwnPropertyDescriptor(Object.prototype, name);
    restore.push(() => (had ? Reflect.defineProperty(Object.prototype, name, had)
                            : Reflect.deleteProperty(Object.prototype, name)));
    Reflect.defineProperty(Object.prototype, name, {
      configurable: true,
      get() { note("get " + name, this, []); return undefined; },
      set(v) { note("set " + name, this, [v]); Reflect.defineProperty(this, name, { value: v, writable: true, enumerable: true, configurable: true }); },
    });
  }
  // The page's own payload hook.
  const payloadHook = { __SHELL_TO_IPC_KEY__() { note("payload hook", this, []); return 1; } };
  let promise;
  try {
    promise = call(payloadHook);
  } finally {
    for (const undo of restore.reverse()) undo();
  }
  const value = await promise;
  return { value, leaks: [...new Set(leaks)], hooked };
}

async function main() {
  await check("scheme_request_shape", async () => {
    page.respond = () => reply('{"r":1}', { "Shell-Response": "ok", "Content-Type": "application/json" });
    const value = await bridge.invoke("plugin:event|listen", { a: 1 }, { headers: { "X-A": "1" } });
    same(value, { r: 1 }, "answer");
    expect(page.fetches.length === 1, "one fetch");
    const { url, init } = page.fetches[0];
    same(url, "ipc://localhost/plugin%3Aevent%7Clisten", "url");
    same(init.method, "POST", "method");
    same(init.body, '{"a":1}', "body");
    // fetch gets a prototype-less record: nothing on it for page code to hook.
    const h = new Headers(init.headers);
    expect(Object.getPrototypeOf(init) === null, "prototype-less init");
    expect(Object.getPrototypeOf(init.headers) === null, "prototype-less headers");
    same(Object.keys(init.headers).length, 5, "one entry a header");
    same(h.get("Content-Type"), "application/json", "content type");
    same(h.get("X-A"), "1", "caller's header");
    same(h.get("Shell-Invoke-Key"), invokeKey, "key");
    expect(/^\d+$/.test(h.get("Shell-Callback")) && /^\d+$/.test(h.get("Shell-Error")), "ids");
    expect(h.get("Shell-Callback") !== h.get("Shell-Error"), "two callbacks");
    // Both callbacks are gone once the call has settled.
    expect(!bridge.callbacks.has(Number(h.get("Shell-Callback"))), "success id removed");
    expect(!bridge.callbacks.has(Number(h.get("Shell-Error"))), "error id removed");
    return true;
  });

  await check("payload_encoding", async () => {
    page.respond = () => reply("null", { "Shell-Response": "ok", "Content-Type": "application/json" });
    await bridge.invoke("c");
    same(page.fetches[0].init.body, "{}", "default payload");
    const bytes = new Uint8Array([1, 2, 3]);
    await bridge.invoke("c", bytes);
    same(new Headers(page.fetches[1].init.headers).get("Content-Type"), "application/octet-stream", "raw type");
    expect(page.fetches[1].init.body === bytes, "raw body unchanged");
    await bridge.invoke("c", [4, 5]);
    expect(page.fetches[2].init.body instanceof Uint8Array, "array becomes bytes");
    same(Array.from(page.fetches[2].init.body), [4, 5], "array bytes");
    const view = new DataView(new ArrayBuffer(2));
    await bridge.invoke("c", view);
    expect(page.fetches[3].init.body === view, "views are raw");
    await bridge.invoke("c", {
      m: new Map([["k", new Uint8Array([9])]]),
      b: new Uint8Array([1, 2]).buffer,
      t: { __SHELL_TO_IPC_KEY__: () => "custom" },
    });
    same(page.fetches[4].init.body, '{"m":{"k":[9]},"b":[1,2],"t":"custom"}', "replacer");
    // The replacer's hooks reach nested members and array items, and
    // primitives and functions come out as JSON.stringify writes them.
    await bridge.invoke("c", {
      a: [new Map([["x", 1]]), { __SHELL_TO_IPC_KEY__: () => [2] }, null, "s", true],
      f: () => 1,
      u: undefined,
      n: NaN,
    });
    same(page.fetches[5].init.body, '{"a":[{"x":1},[2],null,"s",true],"n":null}', "nested");
    // Each call's URL is its own command's, repeated or not; a command that
    // is not a string is converted every time.
    let turn = 0;
    const changing = { toString: () => "t" + ++turn };
    for (const cmd of ["a|b", "c", "a|b", "a|b", changing, changing, "c"]) await bridge.invoke(cmd);
    same(page.fetches.slice(6).map((f) => f.url),
         ["ipc://localhost/a%7Cb", "ipc://localhost/c", "ipc://localhost/a%7Cb",
          "ipc://localhost/a%7Cb", "ipc://localhost/t1", "ipc://localhost/t2", "ipc://localhost/c"],
         "urls");
    // The page's hooks run in one order: its payload's, then its options'.
    const order = [];
    await bridge.invoke("c", { __SHELL_TO_IPC_KEY__: () => order.push("payload") },
                        { get headers() { order.push("headers"); return {}; } });
    same(order.slice(0, 2), ["payload", "headers"], "hook order");
    return true;
  });

  await check("answer_routing", async () => {
    page.respond = () => reply("no such thing", { "Content-Type": "text/plain" });
    let error = null;
    await bridge.invoke("c").catch((e) => (error = e));
    same(error, "no such thing", "500 text reaches the error callback");
    page.respond = () => reply('"bad"', { "Shell-Response": "error", "Content-Type": "application/json" });
    error = null;
    await bridge.invoke("c").catch((e) => (error = e));
    same(error, "bad", "error answer");
    page.respond = () => reply(new Uint8Array([7, 8]), { "Shell-Response": "ok", "Content-Type": "application/octet-stream" });
    const raw = await bridge.invoke("c");
    expect(raw instanceof ArrayBuffer, "raw answers are ArrayBuffers");
    same(Array.from(new Uint8Array(raw)), [7, 8], "raw bytes");
    page.respond = () => reply("[1]", { "Shell-Response": "ok", "Content-Type": "application/json, text/plain" });
    same(await bridge.invoke("c"), [1], "content type up to the first comma");
    expect(page.messages.length === 0, "no switch on answers that are errors");
    return true;
  });

  await check("tampered_page_scheme", async () => {
    page.respond = () => reply('{"r":2}', { "Shell-Response": "ok", "Content-Type": "application/json" });
    const seen = await tampered(() => bridge.invoke("plugin:t|a", { p: 1 }, { headers: { "X-C": "3" } }));
    same(seen.value, { r: 2 }, "answer");
    same(seen.leaks, [], "hooks that saw the key");
    expect(seen.hooked.length > 0, "the page's own hooks still ran on its payload");
    same(new Headers(page.fetches[0].init.headers).get("Shell-Invoke-Key"), invokeKey, "key sent");
    return true;
  });

  await check("switch_to_message_channel", async () => {
    // As a refused request does, the failure comes from the event loop.
    page.respond = () =>
      new Promise((_, reject) => setTimeout(() => reject(new TypeError("Load failed")), 1));
    const before = bridge.callbacks.size;
    const first = bridge.invoke("plugin:x|y", new Uint8Array([1, 2]), { headers: { "X-B": "2" } });
    // Bytes the scheme takes as they are, but that have no JSON form: sent
    // again, the call fails there, and still settles.
    let unsent = null;
    const bigints = bridge.invoke("plugin:x|z", new BigInt64Array([1n])).catch((e) => (unsent = e));
    await sleep(30);
    expect(page.fetches.length === 2, "the scheme was tried first, once a call");
    expect(page.warnings.length === 2, "one console warning a call");
    expect(page.messages.length === 1, "sent again as a message");
    await bigints;
    expect(unsent instanceof TypeError, "the call that cannot be sent again is rejected");
    same(bridge.callbacks.size, before + 2, "only the pending call's ids are left");
    same(page.frames, [PAGE_URL], "posted with the frame's URL");
    const m = JSON.parse(page.messages[0]);
    same(m.cmd, "plugin:x|y", "cmd");
    same(m.payload, [1, 2], "raw payload as numbers");
    same(m.options, { headers: { "X-B": "2" }, customProtocolIpcBlocked: true }, "options");
    same(m.__SHELL_INVOKE_KEY__, invokeKey, "key");
    same(Object.keys(m).sort(), ["__SHELL_INVOKE_KEY__", "callback", "cmd", "error", "options",
                                 "payload"], "fields");
    bridge.runCallback(m.callback, "done");
    same(await first, "done", "answered through runCallback");
    // From now on, every call takes the message channel.
    const second = bridge.invoke("again", new Map([["a", 1]]));
    await sleep(10);
    expect(page.fetches.length === 2, "no more fetches");
    const n = JSON.parse(page.messages[1]);
    same(n.payload, { a: 1 }, "replacer on the message path");
    same(n.options, { customProtocolIpcBlocked: true }, "options without caller options");
    bridge.runCallback(n.error, "nope");
    let error = null;
    await second.catch((e) => (error = e));
    same(error, "nope", "error callback");
    expect(!bridge.callbacks.has(n.callback), "success callback removed on error");
    // A message the page hands the sender itself: members as JSON.stringify
    // writes them, whatever their type.
    bridge.ipc({ cmd: "own", callback: NaN, error: "e", payload: { x: -0 },
                 options: { customProtocolIpcBlocked: false, k: 1 } });
    bridge.ipc({ cmd: "own", callback: 1.5e300, error: -Infinity, payload: undefined });
    same(page.messages.slice(2), [
      `{"cmd":"own","callback":null,"error":"e","options":{"customProtocolIpcBlocked":true,"k":1},` +
        `"payload":{"x":0},"__SHELL_INVOKE_KEY__":${JSON.stringify(invokeKey)}}`,
      `{"cmd":"own","callback":1.5e+300,"error":null,"options":{"customProtocolIpcBlocked":true},` +
        `"__SHELL_INVOKE_KEY__":${JSON.stringify(invokeKey)}}`,
    ], "page's own messages");
    return true;
  });

  await check("a_call_that_cannot_be_sent_settles", async () => {
    // Thrown while the message is written, before anything is sent: the
    // call is rejected with what was thrown, and its ids are let go.
    const before = bridge.callbacks.size;
    const thrown = [];
    for (const payload of [{ n: 1n }, { get x() { throw new RangeError("no"); } }]) {
      await bridge.invoke("c", payload).then(() => thrown.push("settled"), (e) => thrown.push(e.name));
    }
    same(thrown, ["TypeError", "RangeError"], "rejected with what was thrown");
    same(page.messages.length, 0, "nothing sent");
    same(bridge.callbacks.size, before, "table back to its size");
    return true;
  });

  await check("tampered_page_message_channel", async () => {
    // The previous check left the page on the message channel.
    const seen = await tampered(() => {
      const call = bridge.invoke("plugin:t|b", { q: [1] });
      const m = JSON.parse(page.messages[0]);
      bridge.runCallback(m.callback, "fine");
      return call;
    });
    same(seen.value, "fine", "answer");
    same(seen.leaks, [], "hooks that saw the key");
    const m = JSON.parse(page.messages[0]);
    same(m.payload, { q: [1] }, "payload");
    same(m.__SHELL_INVOKE_KEY__, invokeKey, "key sent");
    return true;
  });

  // Fresh worlds over a fresh document: the shell's world with the
  // document's serialised origin, and a page world with the message-channel
  // shim; `shellFirst` runs the shell world's scripts first.
  function freshWorlds(origin, shellFirst) {
    const doc = new EventTarget();
    doc.createElement = () => new EventTarget();
    const messages = [];
    const frames = [];
    const shell = shellWorld(messages, frames, origin);
    shell.document = doc;
    const pageWorld = vm.createContext({ document: doc, MouseEvent, CustomEvent, Headers, Response,
                                         Promise, Map, Uint8Array, Uint32Array, ArrayBuffer,
                                         EventTarget, crypto: globalThis.crypto, console,
                                         fetch: () => Promise.reject(new Error("unused")),
                                         setInterval, clearInterval, encodeURIComponent });
    pageWorld.window = pageWorld;
    const runShell = () => {
      for (const script of scripts.world) vm.runInContext(script, shell);
    };
    if (shellFirst) runShell();
    vm.runInContext(scripts.page[0], pageWorld);
    if (!shellFirst) runShell();
    return { doc, messages, frames, pageWorld };
  }

  await check("link_in_either_order", async () => {
    // The shell's world first this time.
    const { doc, messages, frames, pageWorld } = freshWorlds(undefined, true);
    vm.runInContext("window.ipc.postMessage('one'); window.ipc.postMessage({ no: 1 });", pageWorld);
    same(messages, ["one"], "texts only, through the relay");
    same(frames, [PAGE_URL], "with the frame's URL");
    // The relay offers its element once: a later ask gets nothing.
    let offered = 0;
    doc.addEventListener("shell-bridge-port", () => offered++);
    doc.dispatchEvent(new CustomEvent("shell-bridge-ready"));
    same(offered, 0, "no second offer");
    return true;
  });

  await check("opaque_origin_posts_no_page_url", async () => {
    // A sandboxed document keeps its URL but its origin is opaque: the relay
    // posts "null", which the native side takes for no page URL at all.
    const { messages, frames, pageWorld } = freshWorlds("null", false);
    vm.runInContext("window.ipc.postMessage('one');", pageWorld);
    same(messages, ["one"], "the text");
    same(frames, ["null"], "the opaque origin, not the URL");
    return true;
  });

  await check("callback_table", async () => {
    const seen = [];
    const once = bridge.transformCallback((v) => seen.push(["once", v]), true);
    const many = bridge.transformCallback((v) => seen.push(["many", v]));
    expect(bridge.callbacks.has(once) && bridge.callbacks.has(many), "registered");
    bridge.runCallback(once, 1);
    bridge.runCallback(once, 2);
    bridge.runCallback(many, 3);
    bridge.runCallback(many, 4);
    same(seen, [["once", 1], ["many", 3], ["many", 4]], "once runs once");
    expect(page.warnings.length === 1 && page.warnings[0].includes(String(once)), "warning names the id");
    expect(/reload/.test(page.warnings[0]), "warning hints at a reload");
    bridge.unregisterCallback(many);
    expect(!bridge.callbacks.has(many), "unregistered");
    expect(Number.isInteger(once) && once >= 0 && once <= 0xffffffff, "u32 ids");
    // Enough calls to draw many blocks of random ids: all of them distinct
    // u32s, and the table as small as before once every call has settled.
    const before = bridge.callbacks.size;
    const ids = new Set();
    const calls = [];
    for (let i = 0; i < 300; ++i) {
      calls.push(bridge.invoke("c", { i }).catch(() => {}));
      for (const id of bridge.callbacks.keys()) ids.add(id);
    }
    expect(bridge.callbacks.size === before + 600, "two ids a call");
    expect([...ids].every((id) => Number.isInteger(id) && id >= 0 && id <= 0xffffffff), "u32s");
    const messages = page.messages.map((t) => JSON.parse(t));
    messages.forEach((m, i) => bridge.runCallback(i % 2 ? m.error : m.callback, i));
    await Promise.all(calls);
    same(bridge.callbacks.size, before, "table back to its size");
    return true;
  });

  await check("callback_ids_never_clash", async () => {
    // Two blocks of one repeated value, drawn while calls are in flight:
    // every call still gets ids of its own and settles with its own answer.
    const before = bridge.callbacks.size;
    clashingBlocks = 2;
    const calls = [];
    for (let i = 0; i < 100; ++i) calls.push(bridge.invoke("c", { i }));
    expect(clashingBlocks === 0, "the clashing blocks were drawn");
    const messages = page.messages.map((t) => JSON.parse(t));
    const ids = messages.flatMap((m) => [m.callback, m.error]);
    same(new Set(ids).size, 200, "distinct ids");
    expect(bridge.callbacks.size === before + 200, "two entries a call");
    // Answered in reverse, so an earlier call's answer cannot find a later
    // call's entry.
    for (let i = messages.length - 1; i >= 0; --i) bridge.runCallback(messages[i].callback, i);
    same(await Promise.all(calls), [...Array(100).keys()], "each call its own answer");
    same(bridge.callbacks.size, before, "table back to its size");
    return true;
  });

  await check("settled_call_lets_go_of_its_promise", async () => {
    // A call's entries that the page kept after the call settled hold
    // nothing of it: its promise and its payload are collected, and they
    // do nothing more.
    const before = bridge.callbacks.size;
    const kept = [];
    let weak;
    let weakPayload;
    await (async () => {
      const payload = { rows: new Array(1000).fill("row") };
      const call = bridge.invoke("c", payload);
      const m = JSON.parse(page.messages[page.messages.length - 1]);
      kept.push(bridge.callbacks.get(m.callback), bridge.callbacks.get(m.error));
      weak = new WeakRef(call);
      weakPayload = new WeakRef(payload);
      bridge.runCallback(m.callback, "done");
      same(await call, "done", "answered");
    })();
    await sleep(0);
    global.gc();
    expect(weak.deref() === undefined, "the settled call's promise is collected");
    expect(weakPayload.deref() === undefined, "the settled call's payload is collected");
    kept[0]("again");
    kept[1]("late");
    same(bridge.callbacks.size, before, "table back to its size");
    return true;
  });

  await check("queue_until_ipc_exists", async () => {
    // A bridge object without `ipc`: calls wait, then go in order.
    const staged = { plugins: {} };
    current = staged;
    const sent = [];
    const a = bridge.invoke("first");
    const b = bridge.invoke("second", { n: 2 });
    await sleep(120);
    expect(sent.length === 0, "nothing sent without ipc");
    staged.ipc = (message) => sent.push(message);
    await sleep(120);
    current = bridge;
    same(sent.map((m) => m.cmd), ["first", "second"], "sent in order");
    same(sent[0].payload, {}, "default payload");
    same(sent[1].payload, { n: 2 }, "payload");
    bridge.runCallback(sent[0].callback, "A");
    bridge.runCallback(sent[1].callback, "B");
    same([await a, await b], ["A", "B"], "answers");
    return true;
  });

  if (page.listeners.keydown) {
    await check("zoom_hotkeys", async () => {
      const calls = [];
      current = Object.assign(Object.create(null), {
        invoke: (cmd, payload) => calls.push([cmd, Math.round(payload.value * 10) / 10]),
      });
      const key = (k, metaKey = true) => page.listeners.keydown.forEach((f) => f({ key: k, metaKey }));
      let prevented = 0;
      const wheel = (deltaY, ctrlKey = true) =>
        page.listeners.wheel.forEach((f) => f({ deltaY, ctrlKey, preventDefault: () => prevented++ }));
      key("=");
      key("+");
      key("-");
      key("x");
      key("=", false);
      key("0");
      wheel(-1);
      wheel(1);
      wheel(-1, false);
      for (let i = 0; i < 60; i++) key("=");
      const highest = calls[calls.length - 1][1];
      for (let i = 0; i < 60; i++) key("-");
      current = bridge;
      same(calls.slice(0, 6), [["plugin:webview|set_webview_zoom", 1.2],
                               ["plugin:webview|set_webview_zoom", 1.4],
                               ["plugin:webview|set_webview_zoom", 1.2],
                               ["plugin:webview|set_webview_zoom", 1],
                               ["plugin:webview|set_webview_zoom", 1.2],
                               ["plugin:webview|set_webview_zoom", 1]], "levels");
      same(prevented, 2, "wheel with Control only");
      same(highest, 10, "clamped at 10");
      same(calls[calls.length - 1][1], 0.2, "clamped at 0.2");
      return true;
    });
  }

  results.no_stray_exceptions = { pass: uncaught.length === 0, detail: uncaught.join("; ") };
  // Timers a broken script left running must not keep the process alive.
  process.stdout.write(JSON.stringify(results) + "\n", () => process.exit(0));
}

main();
