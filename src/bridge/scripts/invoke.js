// Sends call messages to the native side: over the "ipc" scheme first and,
// once that has failed, over the script-message channel for the rest of the
// page's life.
//
// The key never meets page code: the sender uses only built-ins taken before
// any page script ran, hands fetch prototype-less objects (nothing to look
// up, no getter, no iterator) and writes the message text piece by piece
// instead of through one JSON.stringify of an object that holds the key. Only
// the payload and the caller's options go through JSON.stringify with the
// replacer below, so the page's own hooks see those and nothing else.
(function () {
  const b = window.__SHELL_BUILTINS__;
  const __SHELL_INVOKE_KEY__ = __TEMPLATE_invoke_key__;
  const KEY_MEMBER = '"__SHELL_INVOKE_KEY__":' + b.stringify(__SHELL_INVOKE_KEY__);
  const postOverChannel = window.ipc.postMessage;
  let customProtocolIpcFailed = false;

  // Maps and byte containers have no JSON form of their own; an object can
  // name its own with a __SHELL_TO_IPC_KEY__ member.
  function replacer(_key, value) {
    if (value instanceof b.Map) {
      return b.fromEntries(b.mapEntries(value));
    }
    if (value instanceof b.Uint8Array) {
      return b.arrayFrom(value);
    }
    if (value instanceof b.ArrayBuffer) {
      return b.arrayFrom(new b.Uint8Array(value));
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

  function toJson(value) {
    return b.stringify(value, replacer);
  }

  function isRaw(payload) {
    return payload instanceof b.ArrayBuffer || b.isView(payload) || b.isArray(payload);
  }

  function readBody(response) {
    const type = b.headersGet(b.responseHeaders(response), 'content-type') || '';
    const comma = b.stringIndexOf(type, ',');
    switch (comma < 0 ? type : b.stringSlice(type, 0, comma)) {
      case 'application/json':
        return b.responseJson(response);
      case 'text/plain':
        return b.responseText(response);
      default:
        return b.responseArrayBuffer(response);
    }
  }

  // The caller's headers as fetch takes them, with names in lower case as
  // Headers keeps them, so the bridge's own replace any of the same name.
  function requestHeaders(options) {
    const record = { __proto__: null };
    if (options && options.headers) {
      b.headersForEach(new b.Headers(options.headers), function (value, name) {
        record[name] = value;
      });
    }
    return record;
  }

  // A page calls the same few commands again and again: the last command's
  // URL is kept, so a repeat costs no encoding.
  let lastCmd = null;
  let lastUrl = '';

  function commandUrl(cmd) {
    if (typeof cmd !== 'string') {
      return window.__SHELL_INTERNALS__.convertFileSrc(cmd, 'ipc');
    }
    if (cmd !== lastCmd) {
      lastUrl = window.__SHELL_INTERNALS__.convertFileSrc(cmd, 'ipc');
      lastCmd = cmd;
    }
    return lastUrl;
  }

  function sendOverScheme(message) {
    // The payload is encoded before the caller's headers are read, so the
    // page's own hooks on the two run in the order they always have.
    const payload = message.payload;
    const raw = isRaw(payload);
    // fetch() would send a plain Array as the text "1,2,3"; its numbers
    // are the bytes that are meant.
    const body = !raw ? toJson(payload) : b.isArray(payload) ? new b.Uint8Array(payload) : payload;
    const headers = requestHeaders(message.options);
    headers['content-type'] = raw ? 'application/octet-stream' : 'application/json';
    headers['shell-callback'] = b.String(message.callback);
    headers['shell-error'] = b.String(message.error);
    headers['shell-invoke-key'] = __SHELL_INVOKE_KEY__;
    const init = { __proto__: null, method: 'POST', body: body, headers: headers };
    // The answer's target is noted on the way and its body handed on as it
    // is: one promise fewer and no pair to build.
    let target;
    const answered = b.then(b.fetch(commandUrl(message.cmd), init), function (response) {
      target =
        b.headersGet(b.responseHeaders(response), 'Shell-Response') === 'ok'
          ? message.callback
          : message.error;
      return readBody(response);
    });
    b.then(
      answered,
      function (value) {
        window.__SHELL_INTERNALS__.runCallback(target, value);
      },
      function (e) {
        // The native side may already have run the command; sending it
        // again is still the only way to get an answer.
        console.warn(
          'IPC custom protocol failed, switching to the postMessage channel for this page:',
          e
        );
        customProtocolIpcFailed = true;
        try {
          sendMessage(message);
        } catch (failure) {
          // Bytes the scheme took as they were may have no JSON form.
          window.__SHELL_INTERNALS__.runCallback(message.error, failure);
        }
      }
    );
  }

  // Texts that repeat call after call. The replacer sees a string as only
  // itself, so a string command's JSON needs none and is kept for the next
  // call; without options of the caller's, the options member holds just
  // the flag.
  let lastJsonCmd = null;
  let lastCmdJson = '';
  const FLAG_ONLY = ['{"customProtocolIpcBlocked":false}', '{"customProtocolIpcBlocked":true}'];

  function sendOverMessageChannel(message) {
    let options;
    if (message.options === undefined || message.options === null) {
      options = FLAG_ONLY[customProtocolIpcFailed ? 1 : 0];
    } else {
      options = b.assign({ __proto__: null }, message.options);
      options.customProtocolIpcBlocked = customProtocolIpcFailed;
    }
    // A member whose value has no JSON form is left out, as JSON.stringify
    // leaves out such a member of an object.
    let text = '{';
    let separator = '';
    const add = function (name, json) {
      if (json !== undefined) {
        text += separator + '"' + name + '":' + json;
        separator = ',';
      }
    };
    const member = function (name, value) {
      // The ids are numbers, whose text needs no replacer.
      add(
        name,
        typeof value === 'number'
          ? value - value === 0
            ? b.String(value)
            : 'null'
          : toJson(value)
      );
    };
    const cmd = message.cmd;
    if (typeof cmd === 'string') {
      if (cmd !== lastJsonCmd) {
        lastCmdJson = b.stringify(cmd);
        lastJsonCmd = cmd;
      }
      add('cmd', lastCmdJson);
    } else {
      member('cmd', cmd);
    }
    member('callback', message.callback);
    member('error', message.error);
    if (typeof options === 'string') {
      add('options', options);
    } else {
      member('options', options);
    }
    member('payload', message.payload);
    postOverChannel(text + separator + KEY_MEMBER + '}');
  }

  function sendMessage(message) {
    if (!customProtocolIpcFailed) {
      sendOverScheme(message);
    } else {
      sendOverMessageChannel(message);
    }
  }

  b.defineProperty(window.__SHELL_INTERNALS__, 'postMessage', { value: sendMessage });
})();
