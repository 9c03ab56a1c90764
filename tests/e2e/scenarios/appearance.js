// Shared by the appearance scenarios: reports the window's theme and the
// page's colour scheme as the page starts, then, for every
// "shell://theme-changed", its payload with the theme and colour scheme seen
// then. A page that sets `window.appearanceChoice` first chooses that theme
// with set_app_theme; the key "r" then gives the choice back to the system.
(function () {
  "use strict";
  const dark = matchMedia("(prefers-color-scheme: dark)");
  const darkAtStart = dark.matches;

  async function state() {
    return { theme: await e2e.invoke("plugin:window|theme"), media_dark: dark.matches };
  }

  window.addEventListener("load", async () => {
    const handler = e2e.bridge().transformCallback(async (e) => {
      // The engine restyles the page on its own time: wait (up to 2 s) for
      // the scheme the event announces, and report what there is then.
      for (let i = 0; i < 100 && dark.matches !== (e.payload === "dark"); i++) await e2e.sleep(20);
      e2e.report(Object.assign({ heard: e.event, payload: e.payload }, await state()));
    });
    const listening = await e2e.invoke("plugin:event|listen", {
      event: "shell://theme-changed", target: { kind: "Window", label: "main" }, handler });
    let chosen = null;
    if (window.appearanceChoice)
      chosen = await e2e.invoke("plugin:app|set_app_theme", { theme: window.appearanceChoice });
    document.addEventListener("keydown", async (e) => {
      if (e.key === "r")
        e2e.report({ reset: await e2e.invoke("plugin:app|set_app_theme", { theme: null }) });
    });
    e2e.done(Object.assign({ listening, chosen, media_dark_at_start: darkAtStart }, await state()));
  });
})();
