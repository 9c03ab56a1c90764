// The round-trip benchmark, run by both hosts on the same pages. With the
// bridge injected (tavorin_test_host) it times __SHELL_INTERNALS__.invoke;
// without it (bench_bare_host) it times the bare "bare" scheme and the bare
// "ipc" message handler, which answer at once. Figures go to POST /report.
(function () {
  "use strict";

  const N = 2000;
  const WARM_UP = 200;
  const ECHO_BYTES = 10 * 1024 * 1024;
  const ECHO_REPEATS = 5;
  const COMMAND = "plugin:test|echo";
  const SOAK_CALLS = 100000;
  const SOAK_BATCH = 100;
  const SOAK_BATCH_DEADLINE_MS = 20000;

  function report(obj) {
    return fetch("/report", {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify(obj),
    }).catch(function () {});
  }

  function stats(samples, totalMs) {
    const s = samples.slice().sort(function (a, b) { return a - b; });
    const at = function (q) { return s[Math.min(s.length - 1, Math.ceil(q * s.length) - 1)]; };
    return {
      n: s.length,
      median_ms: at(0.5),
      p99_ms: at(0.99),
      min_ms: s[0],
      max_ms: s[s.length - 1],
      // performance.now() may be coarsened; the loop's mean is not.
      mean_ms: totalMs / s.length,
    };
  }

  // The smallest step performance.now() makes here (WebKit coarsens it).
  function clockResolution() {
    let best = Infinity;
    for (let k = 0; k < 20; ++k) {
      const t0 = performance.now();
      let t1 = t0;
      while (t1 === t0) t1 = performance.now();
      best = Math.min(best, t1 - t0);
    }
    return best;
  }

  // `once` answers a promise; the time until it returns it is the page's
  // own sending work (building the call, encoding, handing it to the
  // engine), reported as a mean since it is near the clock's step.
  async function timeLoop(once) {
    for (let i = 0; i < WARM_UP; ++i) await once(i);
    const samples = new Array(N);
    let sending = 0;
    const start = performance.now();
    for (let i = 0; i < N; ++i) {
      const t0 = performance.now();
      const answer = once(i);
      sending += performance.now() - t0;
      await answer;
      samples[i] = performance.now() - t0;
    }
    const out = stats(samples, performance.now() - start);
    out.send_mean_ms = sending / N;
    return out;
  }

  // SOAK_CALLS calls in batches of SOAK_BATCH in flight at once, each batch
  // awaited before the next. Every answer is checked: each call settles
  // once, resolved with its own value; a batch with a call that never
  // settles ends the run with an error rather than hanging it.
  async function timeSoak(call, pendingCallbacks) {
    const settled = new Uint8Array(SOAK_CALLS);
    const before = pendingCallbacks();
    let wrong = null;
    const start = performance.now();
    for (let first = 0; first < SOAK_CALLS; first += SOAK_BATCH) {
      const batch = [];
      for (let i = first; i < first + SOAK_BATCH; ++i) {
        batch.push(call(i).then(function (v) {
          if (settled[i]++ && !wrong) wrong = "call " + i + " settled twice";
          if ((!v || v.n !== i) && !wrong) wrong = "call " + i + " answered " + JSON.stringify(v);
        }));
      }
      let timer;
      const deadline = new Promise(function (_, reject) {
        timer = setTimeout(function () {
          let open = 0;
          for (let i = first; i < first + SOAK_BATCH; ++i) open += settled[i] === 0;
          reject(new Error("soak: " + open + " of the calls from " + first +
                           " never settled within " + SOAK_BATCH_DEADLINE_MS + " ms" +
                           (wrong ? "; " + wrong : "")));
        }, SOAK_BATCH_DEADLINE_MS);
      });
      try {
        await Promise.race([Promise.all(batch), deadline]);
      } finally {
        clearTimeout(timer);
      }
      if (wrong) throw new Error("soak: " + wrong);
    }
    const ms = performance.now() - start;
    for (let i = 0; i < SOAK_CALLS; ++i)
      if (settled[i] !== 1) throw new Error("soak: call " + i + " settled " + settled[i] + " times");
    // Every call's callbacks are gone again once it has settled.
    const after = pendingCallbacks();
    if (after !== before)
      throw new Error("soak: " + (after - before) + " callbacks left behind");
    return { calls: SOAK_CALLS, batch: SOAK_BATCH, ms: ms, calls_per_s: SOAK_CALLS / (ms / 1000) };
  }

  function echoBuffer() {
    const u8 = new Uint8Array(ECHO_BYTES);
    for (let i = 0; i < u8.length; ++i) u8[i] = i & 255;
    return u8;
  }

  async function timeEcho(once) {
    const u8 = echoBuffer();
    await once(u8);  // warm-up
    const times = [];
    for (let r = 0; r < ECHO_REPEATS; ++r) {
      const t0 = performance.now();
      const answer = await once(u8);
      const ms = performance.now() - t0;
      if (answer.byteLength !== ECHO_BYTES) throw new Error("echo answered " + answer.byteLength + " bytes");
      const back = new Uint8Array(answer);
      if (back[12345] !== (12345 & 255)) throw new Error("echo answered other bytes");
      times.push(ms);
    }
    times.sort(function (a, b) { return a - b; });
    const mib = ECHO_BYTES / (1024 * 1024);
    return {
      bytes: ECHO_BYTES,
      times_ms: times,
      best_mib_s: mib / (times[0] / 1000),
      median_mib_s: mib / (times[Math.floor(times.length / 2)] / 1000),
    };
  }

  // -- where the page's sending work goes -----------------------------------
  //
  // Each piece of the bridge's per-call work timed on its own over PARTS_LOOP
  // runs, since one run is far below the clock's step. Pieces the bridge
  // exposes (the callback table, convertFileSrc) are its own code; the rest
  // are the same built-in calls on the same values. Figures in µs per run.
  const PARTS_LOOP = 20000;

  function perRun(fn) {
    for (let i = 0; i < 1000; ++i) fn(i);  // warm-up, so the JIT has run
    const t0 = performance.now();
    for (let i = 0; i < PARTS_LOOP; ++i) fn(i);
    return ((performance.now() - t0) * 1000) / PARTS_LOOP;
  }

  function sameReplacer(_key, value) {
    if (value instanceof Map) return Object.fromEntries(value.entries());
    if (value instanceof Uint8Array) return Array.from(value);
    if (value instanceof ArrayBuffer) return Array.from(new Uint8Array(value));
    if (value !== null && typeof value === "object" &&
        typeof value.__SHELL_TO_IPC_KEY__ === "function") return value.__SHELL_TO_IPC_KEY__();
    return value;
  }

  function timeParts(bridge) {
    const out = {};
    const noop = function () {};
    out.promise_new = perRun(function () { return new Promise(noop); });
    out.then_chain_3 = perRun(function () {
      return Promise.resolve(1).then(noop).then(noop, noop).then(noop);
    });
    out.random_id = perRun(function () { return crypto.getRandomValues(new Uint32Array(1))[0]; });
    out.json_plain = perRun(function (i) { return JSON.stringify({ n: i }); });
    out.json_replacer = perRun(function (i) { return JSON.stringify({ n: i }, sameReplacer); });
    out.headers_record = perRun(function (i) {
      const h = { __proto__: null };
      h["content-type"] = "application/json";
      h["shell-callback"] = String(i);
      h["shell-error"] = String(i + 1);
      h["shell-invoke-key"] = "bench";
      return { __proto__: null, method: "POST", body: "{}", headers: h };
    });
    out.headers_object = perRun(function () { return new Headers({ "x-a": "1" }); });
    out.url_encode = perRun(function () {
      return "ipc://localhost/" + encodeURIComponent(COMMAND);
    });
    if (bridge) {
      const internals = window.__SHELL_INTERNALS__;
      out.callback_pair = perRun(function () {
        const a = internals.transformCallback(noop, true);
        const b = internals.transformCallback(noop, true);
        internals.unregisterCallback(a);
        internals.unregisterCallback(b);
      });
      out.convert_file_src = perRun(function () {
        return internals.convertFileSrc(COMMAND, "ipc");
      });
    }
    return out;
  }

  // The engine's own part of a send: the time fetch takes to hand back its
  // promise, for a request of the bridge's shape made from a plain object
  // and from the prototype-less records the bridge uses. In the bridge host
  // the key is wrong, so each load fails; what is timed ends before that.
  const FETCH_LOOP = 1000;

  async function timeFetchShapes(bridge) {
    const url = (bridge ? "ipc" : "bare") + "://localhost/plugin%3Atest%7Cecho";
    const plain = function (i) {
      return { method: "POST", body: JSON.stringify({ n: i }),
               headers: { "Content-Type": "application/json", "Shell-Callback": String(i),
                          "Shell-Error": String(i + 1), "Shell-Invoke-Key": "bench" } };
    };
    const bare = function (i) {
      const h = { __proto__: null };
      h["content-type"] = "application/json";
      h["shell-callback"] = String(i);
      h["shell-error"] = String(i + 1);
      h["shell-invoke-key"] = "bench";
      return { __proto__: null, method: "POST", body: JSON.stringify({ n: i }), headers: h };
    };
    const out = {};
    const send = function (i, make) { return fetch(url, make(i)); };
    const call = function (i) { return bridgeCall(i); };
    // Taking turns, so a change of load on the machine falls on all of them;
    // the bridge's whole invoke beside them shows what its script adds.
    const rows = [["fetch_send_plain_init", send, plain], ["fetch_send_null_proto_init", send, bare]];
    if (bridge) {
      // The fetch the bridge calls: bound to the window at document start.
      const captured = window.__SHELL_BUILTINS__.fetch;
      rows.push(["fetch_send_captured_fetch", function (i, make) { return captured(url, make(i)); }, bare]);
      // The same, with the bridge's promise plumbing around it: the call's
      // promise, its two table entries and the two thens on the fetch.
      const b = window.__SHELL_BUILTINS__;
      const table = new Map();
      const plumbed = function (i, make) {
        return new Promise(function (resolve, reject) {
          table.set(2 * i, resolve);
          table.set(2 * i + 1, reject);
          const answered = b.then(captured(url, make(i)), function (r) { return r; });
          b.then(answered, function () { table.delete(2 * i); },
                 function (e) { table.delete(2 * i + 1); reject(e); });
        });
      };
      rows.push(["fetch_send_with_plumbing", plumbed, bare]);
      rows.push(["invoke_send", call, null]);
    }
    for (const row of rows) out[row[0]] = 0;
    for (let i = 0; i < FETCH_LOOP; ++i) {
      for (const [name, fn, make] of rows) {
        const t0 = performance.now();
        const answer = fn(i, make);
        out[name] += performance.now() - t0;
        await answer.catch(function () {});
      }
    }
    for (const row of rows) out[row[0]] *= 1000 / FETCH_LOOP;
    return out;
  }

  // -- the bridge --------------------------------------------------------------

  function expectEcho(what, i) {
    return function (v) {
      if (!v || v.n !== i) throw new Error(what + " answered " + JSON.stringify(v));
    };
  }

  function bridgeCall(i) {
    return window.__SHELL_INTERNALS__.invoke(COMMAND, { n: i });
  }

  function bridgeTiny(i) {
    return bridgeCall(i).then(expectEcho("bridge echo", i));
  }

  function bridgeCallbacks() {
    const table = window.__SHELL_INTERNALS__.callbacks;
    return table && typeof table.size === "number" ? table.size : 0;
  }

  function bridgeEcho(u8) {
    return window.__SHELL_INTERNALS__.invoke(COMMAND, u8);
  }

  // -- the bare handlers ----------------------------------------------------------

  // The same request shape as the bridge's own fetch: POST, JSON body and
  // three custom headers, so the engine does the same CORS work.
  function bareCall(i) {
    return fetch("bare://localhost/plugin%3Atest%7Cecho", {
      method: "POST",
      headers: {
        "Content-Type": "application/json",
        "Shell-Callback": String(i),
        "Shell-Error": String(i + 1),
        "Shell-Invoke-Key": "bench",
      },
      body: JSON.stringify({ n: i }),
    }).then(function (r) { return r.json(); });
  }

  function bareTiny(i) {
    return bareCall(i).then(expectEcho("bare echo", i));
  }

  // A CORS-safelisted request: no preflight, the engine's floor.
  function bareSimple(i) {
    return fetch("bare://localhost/simple", {
      method: "POST",
      headers: { "Content-Type": "text/plain" },
      body: String(i),
    }).then(function (r) { return r.text(); });
  }

  function bareEcho(u8) {
    return fetch("bare://localhost/plugin%3Atest%7Cecho", {
      method: "POST",
      headers: {
        "Content-Type": "application/octet-stream",
        "Shell-Callback": "1",
        "Shell-Error": "2",
        "Shell-Invoke-Key": "bench",
      },
      body: u8,
    }).then(function (r) { return r.arrayBuffer(); });
  }

  const pending = new Map();
  let nextId = 1;
  let unknownAnswers = 0;
  window.__bare_cb = function (id, value) {
    const resolve = pending.get(id);
    if (!resolve) {
      ++unknownAnswers;
      return;
    }
    pending.delete(id);
    resolve(value);
  };

  function bareMessageCall(i) {
    return new Promise(function (resolve) {
      const id = nextId++;
      pending.set(id, resolve);
      window.__bare_post(id + " " + JSON.stringify({ n: i }));
    });
  }

  function bareMessage(i) {
    return bareMessageCall(i).then(expectEcho("bare message", i));
  }

  // A second answer to one id shows up as an answer nobody waits for.
  function bareCallbacks() {
    return pending.size + unknownAnswers;
  }

  async function run(phase) {
    const bridge = !!(window.__SHELL_INTERNALS__ && window.__SHELL_INTERNALS__.invoke);
    const host = bridge ? "bridge" : "bare";
    const out = { host: host, phase: phase, ua: navigator.userAgent,
                  isolated: !!window.crossOriginIsolated, clock_ms: clockResolution() };
    try {
      const callbacks = bridge ? bridgeCallbacks : bareCallbacks;
      if (phase === "scheme") {
        out.parts = Object.assign(timeParts(bridge), await timeFetchShapes(bridge));
        out.tiny = await timeLoop(bridge ? bridgeTiny : bareTiny);
        if (!bridge) out.simple = await timeLoop(bareSimple);
        out.echo = await timeEcho(bridge ? bridgeEcho : bareEcho);
        out.soak = await timeSoak(bridge ? bridgeCall : bareCall, callbacks);
      } else {
        out.tiny = await timeLoop(bridge ? bridgeTiny : bareMessage);
        out.soak = await timeSoak(bridge ? bridgeCall : bareMessageCall, callbacks);
      }
    } catch (e) {
      out.error = String(e) + (e && e.stack ? "\n" + e.stack : "");
    }
    await report(out);
    if (phase === "scheme") location.href = "/bench_msg.html";
    else await report({ host: host, done: true });
  }

  window.roundtripBench = { run: run };
})();
