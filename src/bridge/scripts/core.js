// The page-side API: the pattern, the ipc entry point, the callback table,
// convertFileSrc and invoke, on the built-ins taken at document start.
(function () {
  const b = window.__SHELL_BUILTINS__;
  __TEMPLATE_freeze_prototype__

  function deepFreeze(object) {
    for (const name of Object.getOwnPropertyNames(object)) {
      const value = object[name];
      if (value !== null && (typeof value === 'object' || typeof value === 'function')) {
        deepFreeze(value);
      }
    }
    return Object.freeze(object);
  }

  const internals = window.__SHELL_INTERNALS__;

  b.defineProperty(internals, '__SHELL_PATTERN__', {
    value: deepFreeze({ pattern: __TEMPLATE_pattern__ }),
  });

  // The brownfield pattern hands every call message straight to the sender.
  b.defineProperty(internals, 'ipc', {
    value: b.freeze(function (message) {
      window.__SHELL_INTERNALS__.postMessage(message);
    }),
  });

  const callbacks = new b.Map();

  // Ids are drawn from the system's random source a block at a time: one
  // call into it for many ids instead of one (and a new array) for each.
  const randomIds = new b.Uint32Array(64);
  let nextRandomId = randomIds.length;

  // An id already in the table is drawn again: two calls under one id would
  // answer the later call with the earlier one's value and leave the earlier
  // call unsettled for ever.
  function newCallbackId() {
    for (;;) {
      if (nextRandomId === randomIds.length) {
        b.getRandomValues(randomIds);
        nextRandomId = 0;
      }
      const id = randomIds[nextRandomId++];
      if (!b.mapHas(callbacks, id)) {
        return id;
      }
    }
  }

  function transformCallback(callback, once) {
    const id = newCallbackId();
    b.mapSet(callbacks, id, function (data) {
      if (once) {
        b.mapDelete(callbacks, id);
      }
      return callback && callback(data);
    });
    return id;
  }

  function unregisterCallback(id) {
    b.mapDelete(callbacks, id);
  }

  function runCallback(id, data) {
    const callback = b.mapGet(callbacks, id);
    if (callback) {
      callback(data);
    } else {
      console.warn(
        `[Shell] Couldn't find callback id ${id}. This might happen when the page ` +
          'is reloaded while a native operation is running.'
      );
    }
  }

  function convertFileSrc(filePath, protocol = 'asset') {
    return protocol + '://localhost/' + b.encodeURIComponent(filePath);
  }

  // Calls made before the ipc member exists wait here, in order.
  const pending = [];
  let waiting = false;

  function whenIpcExists(send) {
    b.arrayPush(pending, send);
    if (waiting) {
      return;
    }
    waiting = true;
    const timer = b.setInterval(function () {
      if (typeof window.__SHELL_INTERNALS__.ipc !== 'function') {
        return;
      }
      b.clearInterval(timer);
      waiting = false;
      while (pending.length > 0) {
        b.arrayShift(pending)();
      }
    }, 50);
  }

  // Whichever of a call's two entries runs first takes both out of the table
  // and lets go of the promise; a later run of either does nothing, and in
  // particular takes out no id that a later call may have drawn since.
  function settleCall(call, value, succeeded) {
    const settle = succeeded ? call.resolve : call.reject;
    if (settle !== null) {
      call.resolve = call.reject = null;
      b.mapDelete(callbacks, call.callback);
      b.mapDelete(callbacks, call.error);
      settle(value);
    }
  }

  // A call's entries close over its small record and nothing else. A page may
  // keep an entry it took from the table, and the engine keeps the entries a
  // while in the old copies it leaves behind each time the table's storage
  // grows or shrinks; what they hold then stays alive with them, so once the
  // call has settled they hold nothing but the two ids.
  function addCall(resolve, reject) {
    const call = { resolve: resolve, reject: reject, callback: 0, error: 0 };
    // Each id goes into the table as soon as it is drawn, so the second
    // cannot be the first.
    call.callback = newCallbackId();
    b.mapSet(callbacks, call.callback, function (result) {
      settleCall(call, result, true);
    });
    call.error = newCallbackId();
    b.mapSet(callbacks, call.error, function (e) {
      settleCall(call, e, false);
    });
    return call;
  }

  function invoke(cmd, payload = {}, options) {
    return new b.Promise(function (resolve, reject) {
      const call = addCall(resolve, reject);
      const message = {
        cmd: cmd,
        callback: call.callback,
        error: call.error,
        payload: payload,
        options: options,
      };
      // What the payload or the options throw as the message is written
      // rejects the call, and lets go of its ids.
      const send = function () {
        try {
          window.__SHELL_INTERNALS__.ipc(message);
        } catch (e) {
          settleCall(call, e, false);
        }
      };
      if (typeof window.__SHELL_INTERNALS__.ipc === 'function') {
        send();
      } else {
        whenIpcExists(send);
      }
    });
  }

  b.defineProperty(internals, 'callbacks', { value: callbacks });
  b.defineProperty(internals, 'transformCallback', { value: transformCallback });
  b.defineProperty(internals, 'unregisterCallback', { value: unregisterCallback });
  b.defineProperty(internals, 'runCallback', { value: runCallback });
  b.defineProperty(internals, 'convertFileSrc', { value: convertFileSrc });
  b.defineProperty(internals, 'invoke', { value: invoke });

  // Event dispatcher: filled in by the event family's core part.
  __TEMPLATE_event_dispatcher__
})();
