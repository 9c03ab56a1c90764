// First load: start a call that answers in 1.5 s, then reload at once. The
// answer reaches the native side's responder after its page is gone.
// Second load: wait past that answer, check the bridge still works, report.
// Loaded in the head, so the warnings are kept from the start of the
// document: a late answer for the page before the reload may come at any time.
"use strict";
window.seenWarnings = [];
const warn = console.warn.bind(console);
console.warn = (...args) => { window.seenWarnings.push(args.map(String).join(" ")); warn(...args); };
window.addEventListener("load", async () => {
  const load = e2e.loadCount("bridge_reload");
  if (load === 1) {
    window.__SHELL_INTERNALS__.invoke("plugin:test|delay", { ms: 1500 });
    await e2e.report({ load, started: true });
    setTimeout(() => location.reload(), 100);
    return;
  }
  await e2e.sleep(3000);
  const echo = await e2e.invoke("plugin:test|echo", { after: "reload" });
  e2e.done({ load, warnings: window.seenWarnings, echo });
});
