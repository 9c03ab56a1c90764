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
const scripts = JSON.parse(fs.readFileSync(scriptsFile, "utf8"));

// ---- the stand-in page ------------------------------------------------------

const page = {
  fetches: [], // {url, init}
  respond: null, // (url, init) -> Promise<Response>
  messages: [], // texts posted to the "ipc" handler
  warnings: [],
  errors: [],
  listeners: {},
};

globalThis.window = globalThis;
globalThis.webkit = {
  messageHandlers: { ipc: { postMessage: (text) => page.messages.push(text) } },
};
globalThis.fetch = (url, init) => {
  page.fetches.push({ url, init });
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

for (const script of scripts) vm.runInThisContext(script);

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
  page.messages = [];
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
    const h = init.headers;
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
    same(page.fetches[1].init.headers.get("Content-Type"), "application/octet-stream", "raw type");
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

  await check("switch_to_message_channel", async () => {
    // As a refused request does, the failure comes from the event loop.
    page.respond = () =>
      new Promise((_, reject) => setTimeout(() => reject(new TypeError("Load failed")), 1));
    const first = bridge.invoke("plugin:x|y", new Uint8Array([1, 2]), { headers: { "X-B": "2" } });
    await sleep(30);
    expect(page.fetches.length === 1, "the scheme was tried first, once");
    expect(page.warnings.length === 1, "one console warning");
    expect(page.messages.length === 1, "sent again as a message");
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
    expect(page.fetches.length === 1, "no more fetches");
    const n = JSON.parse(page.messages[1]);
    same(n.payload, { a: 1 }, "replacer on the message path");
    same(n.options, { customProtocolIpcBlocked: true }, "options without caller options");
    bridge.runCallback(n.error, "nope");
    let error = null;
    await second.catch((e) => (error = e));
    same(error, "nope", "error callback");
    expect(!bridge.callbacks.has(n.callback), "success callback removed on error");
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
