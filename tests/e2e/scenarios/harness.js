// Shared by the scenario pages: everything a page tells the test goes to the
// test server as one JSON report (POST /report), one line of the results file.
(function () {
  "use strict";

  function send(report) {
    return fetch("/report", {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify(report),
      keepalive: true,
    }).catch(function () {});
  }

  const e2e = {
    // Reports are sent in order: each waits for the one before it.
    _queue: Promise.resolve(),
    report(report) {
      e2e._queue = e2e._queue.then(function () { return send(report); });
      return e2e._queue;
    },
    // The final report the test waits for.
    done(report) {
      return e2e.report(Object.assign({}, report || {}, { done: true }));
    },
    sleep(ms) {
      return new Promise(function (resolve) { setTimeout(resolve, ms); });
    },
    // The injected bridge, or null when the shell gave the page none.
    bridge() {
      const internals = window.__SHELL_INTERNALS__;
      return internals && typeof internals.invoke === "function" ? internals : null;
    },
    // A bridge call as a value: {ok: true, value} or {ok: false, error}.
    async invoke(cmd, payload, options) {
      const bridge = e2e.bridge();
      if (!bridge) return { ok: false, error: "no bridge" };
      try {
        return { ok: true, value: await bridge.invoke(cmd, payload, options) };
      } catch (error) {
        return { ok: false, error: error instanceof Error ? String(error) : error };
      }
    },
    // How many times this page has loaded in this tab (1 on the first load).
    loadCount(key) {
      const name = "e2e-loads:" + (key || location.pathname);
      const n = Number(sessionStorage.getItem(name) || "0") + 1;
      sessionStorage.setItem(name, String(n));
      return n;
    },
    // The facts of the viewport a test usually wants next to its own.
    viewport() {
      return {
        innerWidth: window.innerWidth,
        innerHeight: window.innerHeight,
        devicePixelRatio: window.devicePixelRatio,
      };
    },
  };

  window.addEventListener("error", function (event) {
    e2e.report({ page_error: String(event.message), source: event.filename, line: event.lineno });
  });
  window.addEventListener("unhandledrejection", function (event) {
    e2e.report({ page_error: "unhandled rejection: " + String(event.reason) });
  });
  window.e2e = e2e;
})();
