// Zoom with Command and -, = or +, 0, and with Control and the mouse wheel.
(function () {
  let level = 1;

  function setLevel(next) {
    level = Math.min(10, Math.max(0.2, next));
    window.__SHELL_INTERNALS__.invoke('plugin:webview|set_webview_zoom', { value: level });
  }

  window.addEventListener('keydown', function (event) {
    if (!event.metaKey) {
      return;
    }
    if (event.key === '-') {
      setLevel(level - 0.2);
    } else if (event.key === '=' || event.key === '+') {
      setLevel(level + 0.2);
    } else if (event.key === '0') {
      setLevel(1);
    }
  });

  window.addEventListener(
    'wheel',
    function (event) {
      if (!event.ctrlKey) {
        return;
      }
      event.preventDefault();
      setLevel(event.deltaY < 0 ? level + 0.2 : level - 0.2);
    },
    { passive: false }
  );
})();
