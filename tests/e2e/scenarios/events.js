// Shared by the event scenarios: listening through the bridge as a page
// does, and reporting every event a listener hears.
(function () {
  "use strict";
  const heard = [];

  const events = {
    heard,
    // Listens for `event` as `target`; every delivery is kept in `heard` and,
    // with `report`, sent to the test as {heard: tag, ...}.
    async listen(event, target, tag, report) {
      const bridge = e2e.bridge();
      const handler = bridge.transformCallback(function (e) {
        const entry = { heard: tag, event: e.event, payload: e.payload, id: e.id };
        heard.push(entry);
        if (report) e2e.report(entry);
      });
      const answer = await e2e.invoke("plugin:event|listen", { event, target, handler });
      return Object.assign({ handler }, answer);
    },
    // Waits until `count` deliveries have been heard (or a second has passed).
    async settle(count) {
      for (let i = 0; i < 100 && heard.length < count; i++) await e2e.sleep(10);
      await e2e.sleep(150);  // anything that should not come has had its chance
    },
    // The tags that heard `event` since index `from`.
    tags(event, from) {
      return heard.slice(from || 0).filter((h) => h.event === event).map((h) => h.heard).sort();
    },
    kinds: {
      Any: { kind: "Any" },
      AnyLabel: { kind: "AnyLabel", label: "main" },
      App: { kind: "App" },
      Window: { kind: "Window", label: "main" },
      Webview: { kind: "Webview", label: "main" },
      WebviewWindow: { kind: "WebviewWindow", label: "main" },
    },
    // Listeners for the built-in window events, each reported as it comes.
    async listenToWindow(closeTarget) {
      for (const [tag, target] of Object.entries(events.kinds))
        await events.listen("shell://resize", target, tag, true);
      await events.listen("shell://move", events.kinds.Window, "Window", true);
      await events.listen("shell://focus", events.kinds.Window, "Window", true);
      await events.listen("shell://blur", events.kinds.Window, "Window", true);
      await events.listen("shell://close-requested", closeTarget, "close", true);
      for (const name of ["drag-enter", "drag-over", "drag-drop", "drag-leave"]) {
        await events.listen("shell://" + name, events.kinds.AnyLabel, "AnyLabel", name !== "drag-over");
        await events.listen("shell://" + name, events.kinds.Webview, "Webview", name === "drag-drop");
      }
      // The page's own drag and drop handling must not see dropped files.
      for (const type of ["dragenter", "dragover", "drop"]) {
        document.addEventListener(type, function (e) {
          e.preventDefault();
          if (type === "drop")
            e2e.report({ page_dom_event: type, files: e.dataTransfer ? e.dataTransfer.files.length : -1,
                         uris: e.dataTransfer ? e.dataTransfer.getData("text/uri-list") : null });
          else if (type !== "dragover")
            e2e.report({ page_dom_event: type, files: e.dataTransfer ? e.dataTransfer.files.length : -1 });
        });
      }
    },
  };
  window.events = events;
})();
