// The bridge checks shared by the bridge scenario pages: the page-side API,
// both transports through the test family, large answers and channels. The
// page reports each group, then one done report with everything.
(function () {
  "use strict";

  const internals = () => window.__SHELL_INTERNALS__;

  function descriptor(owner, name) {
    const d = owner ? Object.getOwnPropertyDescriptor(owner, name) : undefined;
    if (!d) return null;
    return {
      writable: d.writable === true,
      enumerable: d.enumerable,
      configurable: d.configurable,
      type: typeof d.value,
    };
  }

  // A value as JSON can carry it, keeping what kind of value it was.
  function describe(value) {
    if (value instanceof ArrayBuffer) {
      return { type: "ArrayBuffer", bytes: Array.from(new Uint8Array(value)) };
    }
    return { type: Array.isArray(value) ? "array" : value === null ? "null" : typeof value, value };
  }

  async function call(cmd, payload, options) {
    const r = await e2e.invoke(cmd, payload, options);
    return r.ok ? { ok: true, value: describe(r.value) } : r;
  }

  function apiChecks() {
    const i = internals();
    const names = ["postMessage", "metadata", "__SHELL_PATTERN__", "ipc", "convertFileSrc",
                   "transformCallback", "unregisterCallback", "runCallback", "callbacks", "invoke"];
    const members = {};
    for (const name of names) members[name] = descriptor(i, name);
    return {
      window_ipc: descriptor(window, "ipc"),
      window_isShell: descriptor(window, "isShell"),
      window_internals: descriptor(window, "__SHELL_INTERNALS__"),
      isShell: window.isShell,
      members,
      ipc_frozen: Object.isFrozen(window.ipc),
      internals_ipc_frozen: Object.isFrozen(i.ipc),
      pattern: i.__SHELL_PATTERN__.pattern,
      pattern_frozen: Object.isFrozen(i.__SHELL_PATTERN__),
      internals_extensible: Object.isExtensible(i),
      plugins_type: typeof i.plugins,
      key_on_window: "__SHELL_INVOKE_KEY__" in window,
      metadata: i.metadata,
      callbacks_is_map: i.callbacks instanceof Map,
      convert_ipc: i.convertFileSrc("plugin:event|listen", "ipc"),
      convert_default: i.convertFileSrc("a b/c"),
    };
  }

  // Frames inside the page get none of the bridge scripts.
  function frameChecks() {
    return new Promise((resolve) => {
      const frame = document.createElement("iframe");
      frame.srcdoc = "<p>inner</p>";
      frame.addEventListener("load", () => {
        const w = frame.contentWindow;
        resolve({
          internals: typeof w.__SHELL_INTERNALS__,
          isShell: typeof w.isShell,
          ipc: typeof w.ipc,
        });
      });
      document.body.appendChild(frame);
    });
  }

  async function callChecks() {
    const tagged = { __SHELL_TO_IPC_KEY__: () => ({ replaced: true }) };
    return {
      headers: await call("plugin:test|headers", {}, { headers: { "X-Test": "yes" } }),
      echo_default: await call("plugin:test|echo"),
      echo_object: await call("plugin:test|echo", {
        a: [1, "x", null], m: new Map([["k", 1]]), u: new Uint8Array([7, 8]), t: tagged,
      }),
      echo_uint8: await call("plugin:test|echo", new Uint8Array([1, 2, 255])),
      echo_array: await call("plugin:test|echo", [4, 5, 6]),
      echo_buffer: await call("plugin:test|echo", new Uint8Array([9, 0]).buffer),
      echo_null: await call("plugin:test|echo", null),
      echo_quotes: await call("plugin:test|echo", { s: "it's \"quoted\" \\ \u2028 é" }),
      fail: await call("plugin:test|fail"),
      unlisted: await call("plugin:test|nope"),
      not_a_family: await call("plugin:nofamily|x"),
      later: await call("plugin:test|later"),
    };
  }

  async function sizeChecks() {
    const out = {};
    for (const [size, kind] of [[10240, "array"], [10241, "array"], [10241, "string"],
                                [300000, "array"], [300000, "string"]]) {
      const r = await e2e.invoke("plugin:test|answer_size", { size, kind });
      const text = r.ok ? JSON.stringify(r.value) : "";
      out[kind + "_" + size] = r.ok
        ? { ok: true, type: Array.isArray(r.value) ? "array" : typeof r.value,
            length: text.length, quotes: text.includes("'"), backslashes: text.includes("\\\\") }
        : r;
    }
    return out;
  }

  async function stream(count, size, raw) {
    const got = [];
    const id = internals().transformCallback((m) => got.push(m));
    const answer = await e2e.invoke("plugin:test|stream",
                                    { channel: "__CHANNEL__:" + id, count, size, raw });
    // Large messages are fetched by the page after their notice: they may
    // arrive after the end notice.
    for (let waited = 0; got.length < count + 1 && waited < 15000; waited += 50) {
      await e2e.sleep(50);
    }
    internals().unregisterCallback(id);
    const messages = got.filter((m) => !m.end);
    const end = got.filter((m) => m.end);
    return {
      answer: answer.ok ? { ok: true } : answer,
      indices: messages.map((m) => m.index).sort((a, b) => a - b),
      end: end.map((m) => m.index),
      kinds: Array.from(new Set(messages.map((m) => describe(m.message).type))),
      sizes: Array.from(new Set(messages.map((m) =>
        m.message instanceof ArrayBuffer ? m.message.byteLength
          : Array.isArray(m.message) ? m.message.length : JSON.stringify(m.message).length))),
    };
  }

  async function channelChecks() {
    return {
      json_small: await stream(3, 100, false),
      json_8191: await stream(2, 8191, false),
      json_8192: await stream(2, 8192, false),
      raw_1023: await stream(2, 1023, true),
      raw_1024: await stream(2, 1024, true),
      empty: await stream(0, 10, false),
      fetch_missing: await call("plugin:__SHELL_CHANNEL__|fetch", null,
                                { headers: { "Shell-Channel-Id": "4000000000" } }),
      fetch_no_header: await call("plugin:__SHELL_CHANNEL__|fetch", null),
    };
  }

  // The built-in content scheme, which has no assets to serve.
  function contentCheck() {
    return fetch("shell://localhost/app%20main.js").then(
      async (r) => ({
        status: r.status,
        type: r.headers.get("content-type"),
        text: await r.text(),
      }),
      (e) => ({ error: String(e) }));
  }

  async function run(options) {
    const result = {};
    try {
      result.api = apiChecks();
      result.api.frame = await frameChecks();
      if (options && options.content) result.content = await contentCheck();
      await e2e.report({ api: result.api });
      result.calls = await callChecks();
      await e2e.report({ calls: result.calls });
      result.sizes = await sizeChecks();
      await e2e.report({ sizes: result.sizes });
      result.channels = await channelChecks();
      await e2e.report({ channels: result.channels });
    } catch (error) {
      result.error = String(error && error.stack || error);
    }
    e2e.done(result);
  }

  window.bridgeChecks = { run };
})();
