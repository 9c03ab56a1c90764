  // Runs the page's listeners of a delivered event, in the order of the ids
  // the native side sent. One event object serves them all, `id` rewritten
  // for each; ids without an entry (an earlier page's) are skipped. A
  // listener that throws does not keep the others from running.
  const eventBridge = window.__SHELL_INTERNALS__;
  Object.defineProperty(window, '__internal_unstable_listeners_function_id__', {
    value: function (eventData, ids) {
      const table = window['__internal_unstable_listeners_object_id__'];
      const listeners = table && table[eventData.event];
      if (!listeners) {
        return;
      }
      let failed = false;
      let failure;
      for (let i = 0; i < ids.length; i++) {
        const listener = listeners[ids[i]];
        if (!listener) {
          continue;
        }
        eventData.id = ids[i];
        try {
          eventBridge.runCallback(listener.handlerId, eventData);
        } catch (e) {
          if (!failed) {
            failed = true;
            failure = e;
          }
        }
      }
      if (failed) {
        throw failure;
      }
    },
  });
