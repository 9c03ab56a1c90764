// The page's half of removing a listener: its callback goes from the
// callback table. The entry stays in the listener table; the native side is
// told with the unlisten command.
const internals = window.__SHELL_INTERNALS__;
const tableName = '__internal_unstable_listeners_object_id__';

function unregisterListener(event, eventId) {
  const table = window[tableName];
  const listeners = table && table[event];
  const listener = listeners && listeners[eventId];
  if (listener) {
    internals.unregisterCallback(listener.handlerId);
  }
}

Object.defineProperty(window, '__SHELL_EVENT_PLUGIN_INTERNALS__', {
  value: { unregisterListener: unregisterListener },
});
