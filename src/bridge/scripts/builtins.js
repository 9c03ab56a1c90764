// The built-ins the bridge's page scripts use, taken at document start before
// any page script runs. A page that later replaces fetch, JSON.stringify, a
// prototype method or Function.prototype.call changes nothing the bridge
// does. Methods are uncurried, method(receiver, ...args), so a call looks
// nothing up on a prototype. The object is frozen; it holds no secret. The
// console is left live: the page's own console hooks see the bridge's
// warnings, which carry nothing secret.
(function () {
  const uncurry = Function.prototype.bind.bind(Function.prototype.call);
  const getter = function (proto, name) {
    return uncurry(Object.getOwnPropertyDescriptor(proto, name).get);
  };
  Object.defineProperty(window, '__SHELL_BUILTINS__', {
    value: Object.freeze({
      Promise: Promise,
      Map: Map,
      Headers: Headers,
      Uint8Array: Uint8Array,
      Uint32Array: Uint32Array,
      ArrayBuffer: ArrayBuffer,
      CustomEvent: CustomEvent,
      String: String,
      fetch: window.fetch.bind(window),
      setInterval: window.setInterval.bind(window),
      clearInterval: window.clearInterval.bind(window),
      getRandomValues: window.crypto.getRandomValues.bind(window.crypto),
      encodeURIComponent: encodeURIComponent,
      stringify: JSON.stringify,
      parse: JSON.parse,
      defineProperty: Object.defineProperty,
      freeze: Object.freeze,
      assign: Object.assign,
      fromEntries: Object.fromEntries,
      getOwnPropertyNames: Object.getOwnPropertyNames,
      isArray: Array.isArray,
      arrayFrom: Array.from,
      isView: ArrayBuffer.isView,
      arrayPush: uncurry(Array.prototype.push),
      stringIndexOf: uncurry(String.prototype.indexOf),
      stringSlice: uncurry(String.prototype.slice),
      arrayShift: uncurry(Array.prototype.shift),
      mapGet: uncurry(Map.prototype.get),
      mapSet: uncurry(Map.prototype.set),
      mapDelete: uncurry(Map.prototype.delete),
      mapHas: uncurry(Map.prototype.has),
      mapEntries: uncurry(Map.prototype.entries),
      then: uncurry(Promise.prototype.then),
      headersGet: uncurry(Headers.prototype.get),
      headersForEach: uncurry(Headers.prototype.forEach),
      responseHeaders: getter(Response.prototype, 'headers'),
      responseJson: uncurry(Response.prototype.json),
      responseText: uncurry(Response.prototype.text),
      responseArrayBuffer: uncurry(Response.prototype.arrayBuffer),
      addEventListener: uncurry(EventTarget.prototype.addEventListener),
      removeEventListener: uncurry(EventTarget.prototype.removeEventListener),
      dispatchEvent: uncurry(EventTarget.prototype.dispatchEvent),
      relatedTarget: getter(MouseEvent.prototype, 'relatedTarget'),
    }),
  });
})();
