// The page's print() opens the native print panel of its web view.
window.print = function () {
  return window.__SHELL_INTERNALS__.invoke('plugin:webview|print');
};
