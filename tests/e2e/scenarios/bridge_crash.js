// First load: a call that answers in 3 s is on its way when the test kills
// the web process. Second load (the shell reloads the page): the bridge
// answers again.
"use strict";
window.addEventListener("load", async () => {
  const load = e2e.loadCount("bridge_crash");
  if (load === 1) {
    window.__SHELL_INTERNALS__.invoke("plugin:test|delay", { ms: 3000 });
    e2e.report({ load, started: true });
    return;
  }
  const echo = await e2e.invoke("plugin:test|echo", { after: "crash" });
  const title = await e2e.invoke("plugin:window|title");
  e2e.done({ load, echo, title });
});
