// Runs in the shell's own script world, in the top frame only: the one place
// that can reach the script-message handler "ipc". Page scripts cannot touch
// this world's globals, and frames get no relay, so every message it posts
// comes from the top frame's bridge and carries that frame's true URL.
(function () {
  const handler = window.webkit.messageHandlers.ipc;

  // The document is judged by its origin, as the scheme judges it by the
  // Origin header. A document with an opaque origin (served with a CSP
  // sandbox directive, say) gets "null", which is no page URL, never the URL
  // it came from, which would look like the application's own.
  function sender() {
    return window.origin === 'null' ? 'null' : location.href;
  }
  const port = document.createElement('span');
  let linked = false;

  function offer() {
    if (!linked) {
      document.dispatchEvent(new MouseEvent('shell-bridge-port', { relatedTarget: port }));
    }
  }

  port.addEventListener(
    'shell-bridge-linked',
    function () {
      linked = true;
      document.removeEventListener('shell-bridge-ready', offer);
    },
    { once: true }
  );
  port.addEventListener('shell-bridge-message', function (event) {
    const text = event.detail;
    if (typeof text === 'string') {
      // One string is the cheapest to carry; a serialised URL holds no
      // line feed.
      handler.postMessage(sender() + '\n' + text);
    }
  });
  document.addEventListener('shell-bridge-ready', offer);
  offer();
})();
