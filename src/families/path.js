// The separators of this platform's paths, for the page's own path helpers.
Object.defineProperty(window.__SHELL_INTERNALS__.plugins, 'path', {
  value: { sep: '/', delimiter: ':' },
  enumerable: true,
});
