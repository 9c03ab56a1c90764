// The page's handle on the web view's script-message channel "ipc". The
// handler lives in the shell's own script world, out of reach of page scripts
// and frames; the relay script there takes each text over a detached element
// that only the two scripts hold, and posts it with this document's URL.
(function () {
  const b = window.__SHELL_BUILTINS__;
  const doc = document;
  let relay = null;

  // The two worlds' scripts run in either order: whichever runs second
  // completes the link, and the relay offers its element no more after that.
  function link(event) {
    const port = b.relatedTarget(event);
    if (relay !== null || !port) return;
    relay = port;
    b.removeEventListener(doc, 'shell-bridge-port', link);
    b.dispatchEvent(relay, new b.CustomEvent('shell-bridge-linked'));
  }
  b.addEventListener(doc, 'shell-bridge-port', link);
  b.dispatchEvent(doc, new b.CustomEvent('shell-bridge-ready'));

  b.defineProperty(window, 'ipc', {
    value: b.freeze({
      postMessage: function (message) {
        if (relay === null || typeof message !== 'string') return;
        // A prototype-less init: the event's members are read without
        // reaching a getter the page may have put on Object.prototype.
        const init = { __proto__: null, detail: message };
        b.dispatchEvent(relay, new b.CustomEvent('shell-bridge-message', init));
      },
    }),
  });
})();
