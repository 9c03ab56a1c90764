// Runs in the shell's own script world, in the top frame only: the one place
// that can reach the script-message handler "ipc". Page scripts cannot touch
// this world's globals, and frames get no relay, so every message it posts
// comes from the top frame's bridge and carries that frame's true URL.
(function () {
  const handler = window.webkit.messageHandlers.ipc;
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
      handler.postMessage(location.href + '\n' + text);
    }
  });
  document.addEventListener('shell-bridge-ready', offer);
  offer();
})();
