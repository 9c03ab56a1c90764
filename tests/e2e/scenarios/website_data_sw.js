// A service worker that does nothing: its registration is the data kept.
self.addEventListener("install", () => self.skipWaiting());
