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

  async function timeLoop(once) {
    for (let i = 0; i < WARM_UP; ++i) await once(i);
    const samples = new Array(N);
    const start = performance.now();
    for (let i = 0; i < N; ++i) {
      const t0 = performance.now();
      await once(i);
      samples[i] = performance.now() - t0;
    }
    return stats(samples, performance.now() - start);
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

  // -- the bridge --------------------------------------------------------------

  function bridgeTiny(i) {
    return window.__SHELL_INTERNALS__.invoke(COMMAND, { n: i }).then(function (v) {
      if (!v || v.n !== i) throw new Error("bridge echo answered " + JSON.stringify(v));
    });
  }

  function bridgeEcho(u8) {
    return window.__SHELL_INTERNALS__.invoke(COMMAND, u8);
  }

  // -- the bare handlers ----------------------------------------------------------

  // The same request shape as the bridge's own fetch: POST, JSON body and
  // three custom headers, so the engine does the same CORS work.
  function bareTiny(i) {
    return fetch("bare://localhost/plugin%3Atest%7Cecho", {
      method: "POST",
      headers: {
        "Content-Type": "application/json",
        "Shell-Callback": String(i),
        "Shell-Error": String(i + 1),
        "Shell-Invoke-Key": "bench",
      },
      body: JSON.stringify({ n: i }),
    }).then(function (r) { return r.json(); }).then(function (v) {
      if (!v || v.n !== i) throw new Error("bare echo answered " + JSON.stringify(v));
    });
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
  window.__bare_cb = function (id, value) {
    const resolve = pending.get(id);
    if (!resolve) return;
    pending.delete(id);
    resolve(value);
  };

  function bareMessage(i) {
    return new Promise(function (resolve) {
      const id = nextId++;
      pending.set(id, resolve);
      window.__bare_post(id + " " + JSON.stringify({ n: i }));
    }).then(function (v) {
      if (!v || v.n !== i) throw new Error("bare message answered " + JSON.stringify(v));
    });
  }

  async function run(phase) {
    const bridge = !!(window.__SHELL_INTERNALS__ && window.__SHELL_INTERNALS__.invoke);
    const host = bridge ? "bridge" : "bare";
    const out = { host: host, phase: phase, ua: navigator.userAgent,
                  isolated: !!window.crossOriginIsolated, clock_ms: clockResolution() };
    try {
      if (phase === "scheme") {
        out.tiny = await timeLoop(bridge ? bridgeTiny : bareTiny);
        if (!bridge) out.simple = await timeLoop(bareSimple);
        out.echo = await timeEcho(bridge ? bridgeEcho : bareEcho);
      } else {
        out.tiny = await timeLoop(bridge ? bridgeTiny : bareMessage);
      }
    } catch (e) {
      out.error = String(e && e.stack || e);
    }
    await report(out);
    if (phase === "scheme") location.href = "/bench_msg.html";
    else await report({ host: host, done: true });
  }

  window.roundtripBench = { run: run };
})();
