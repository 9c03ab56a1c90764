// Sends call messages to the native side: over the "ipc" scheme first and,
// once that has failed, over the script-message channel for the rest of the
// page's life.
(function () {
  const __SHELL_INVOKE_KEY__ = __TEMPLATE_invoke_key__;
  let customProtocolIpcFailed = false;

  // Maps and byte containers have no JSON form of their own; an object can
  // name its own with a __SHELL_TO_IPC_KEY__ member.
  function replacer(_key, value) {
    if (value instanceof Map) {
      return Object.fromEntries(value.entries());
    }
    if (value instanceof Uint8Array) {
      return Array.from(value);
    }
    if (value instanceof ArrayBuffer) {
      return Array.from(new Uint8Array(value));
    }
    if (
      value !== null &&
      typeof value === 'object' &&
      typeof value.__SHELL_TO_IPC_KEY__ === 'function'
    ) {
      return value.__SHELL_TO_IPC_KEY__();
    }
    return value;
  }

  function isRaw(payload) {
    return (
      payload instanceof ArrayBuffer || ArrayBuffer.isView(payload) || Array.isArray(payload)
    );
  }

  function encode(payload) {
    if (isRaw(payload)) {
      // fetch() would send a plain Array as the text "1,2,3"; its numbers
      // are the bytes that are meant.
      const body = Array.isArray(payload) ? new Uint8Array(payload) : payload;
      return { contentType: 'application/octet-stream', body: body };
    }
    return { contentType: 'application/json', body: JSON.stringify(payload, replacer) };
  }

  function readBody(response) {
    const contentType = (response.headers.get('content-type') || '').split(',')[0];
    switch (contentType) {
      case 'application/json':
        return response.json();
      case 'text/plain':
        return response.text();
      default:
        return response.arrayBuffer();
    }
  }

  function sendOverScheme(message) {
    const encoded = encode(message.payload);
    const headers = new Headers((message.options && message.options.headers) || {});
    headers.set('Content-Type', encoded.contentType);
    headers.set('Shell-Callback', String(message.callback));
    headers.set('Shell-Error', String(message.error));
    headers.set('Shell-Invoke-Key', __SHELL_INVOKE_KEY__);
    const url = window.__SHELL_INTERNALS__.convertFileSrc(message.cmd, 'ipc');
    fetch(url, { method: 'POST', body: encoded.body, headers: headers })
      .then(function (response) {
        const target =
          response.headers.get('Shell-Response') === 'ok' ? message.callback : message.error;
        return readBody(response).then(function (value) {
          return [target, value];
        });
      })
      .then(
        function (answer) {
          window.__SHELL_INTERNALS__.runCallback(answer[0], answer[1]);
        },
        function (e) {
          // The native side may already have run the command; sending it
          // again is still the only way to get an answer.
          console.warn(
            'IPC custom protocol failed, switching to the postMessage channel for this page:',
            e
          );
          customProtocolIpcFailed = true;
          sendMessage(message);
        }
      );
  }

  function sendOverMessageChannel(message) {
    const options = Object.assign({}, message.options, {
      customProtocolIpcBlocked: customProtocolIpcFailed,
    });
    const data = {
      cmd: message.cmd,
      callback: message.callback,
      error: message.error,
      options: options,
      payload: message.payload,
      __SHELL_INVOKE_KEY__: __SHELL_INVOKE_KEY__,
    };
    window.ipc.postMessage(JSON.stringify(data, replacer));
  }

  function sendMessage(message) {
    if (!customProtocolIpcFailed) {
      sendOverScheme(message);
    } else {
      sendOverMessageChannel(message);
    }
  }

  Object.defineProperty(window.__SHELL_INTERNALS__, 'postMessage', { value: sendMessage });
})();
