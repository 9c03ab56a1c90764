// The page-side API: the pattern, the ipc entry point, the callback table,
// convertFileSrc and invoke.
(function () {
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

  Object.defineProperty(internals, '__SHELL_PATTERN__', {
    value: deepFreeze({ pattern: __TEMPLATE_pattern__ }),
  });

  // The brownfield pattern hands every call message straight to the sender.
  Object.defineProperty(internals, 'ipc', {
    value: Object.freeze(function (message) {
      window.__SHELL_INTERNALS__.postMessage(message);
    }),
  });

  const callbacks = new Map();

  function newCallbackId() {
    return window.crypto.getRandomValues(new Uint32Array(1))[0];
  }

  function transformCallback(callback, once) {
    const id = newCallbackId();
    callbacks.set(id, function (data) {
      if (once) {
        callbacks.delete(id);
      }
      return callback && callback(data);
    });
    return id;
  }

  function unregisterCallback(id) {
    callbacks.delete(id);
  }

  function runCallback(id, data) {
    const callback = callbacks.get(id);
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
    return protocol + '://localhost/' + encodeURIComponent(filePath);
  }

  // Calls made before the ipc member exists wait here, in order.
  const pending = [];
  let waiting = false;

  function whenIpcExists(send) {
    pending.push(send);
    if (waiting) {
      return;
    }
    waiting = true;
    const timer = setInterval(function () {
      if (typeof window.__SHELL_INTERNALS__.ipc !== 'function') {
        return;
      }
      clearInterval(timer);
      waiting = false;
      while (pending.length > 0) {
        pending.shift()();
      }
    }, 50);
  }

  function invoke(cmd, payload = {}, options) {
    return new Promise(function (resolve, reject) {
      const callback = transformCallback(function (result) {
        resolve(result);
        callbacks.delete(error);
      }, true);
      const error = transformCallback(function (e) {
        reject(e);
        callbacks.delete(callback);
      }, true);
      const message = { cmd: cmd, callback: callback, error: error, payload: payload, options: options };
      const send = function () {
        window.__SHELL_INTERNALS__.ipc(message);
      };
      if (typeof window.__SHELL_INTERNALS__.ipc === 'function') {
        send();
      } else {
        whenIpcExists(send);
      }
    });
  }

  Object.defineProperty(internals, 'callbacks', { value: callbacks });
  Object.defineProperty(internals, 'transformCallback', { value: transformCallback });
  Object.defineProperty(internals, 'unregisterCallback', { value: unregisterCallback });
  Object.defineProperty(internals, 'runCallback', { value: runCallback });
  Object.defineProperty(internals, 'convertFileSrc', { value: convertFileSrc });
  Object.defineProperty(internals, 'invoke', { value: invoke });

  // Event dispatcher: filled in by the event family's core part.
  __TEMPLATE_event_dispatcher__
})();
