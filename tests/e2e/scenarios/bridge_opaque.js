// Shared by the opaque-origin scenarios: a top document served with a CSP
// sandbox directive has an opaque origin ("null"), whatever URL it was
// loaded from. It asks for a command that the application's own pages are
// granted, and reports what came back, or that nothing had come after
// three seconds (a local answer takes milliseconds).
(function () {
  "use strict";
  window.addEventListener("load", async () => {
    const bridge = e2e.bridge() !== null;
    const call = e2e.invoke("plugin:window|title");
    const title = await Promise.race([call, e2e.sleep(3000).then(() => "unsettled")]);
    e2e.done({ origin: self.origin, href: location.href, bridge, title });
  });
})();
