// Runs the page's half of events in Node.js: the rendered script list (the
// dispatcher of the core script, the event family's script), then the
// listen and delivery scripts the native side writes, and checks what the
// page's listeners receive.
// Usage: node event_page.js <case.json>   (scripts, listen, deliver, key)
'use strict';
const fs = require('fs');
const vm = require('vm');
const { webcrypto } = require('crypto');

const input = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
const warnings = [];
// The page's world as the bridge's scripts capture it at document start.
class MouseEvent extends Event {
  get relatedTarget() { return null; }
}
const document = new EventTarget();
document.createElement = () => new EventTarget();
const context = {
  crypto: webcrypto,
  console: { log: console.log, warn: (...a) => warnings.push(a.join(' ')), error: () => {} },
  webkit: { messageHandlers: {} },
  setInterval, clearInterval, setTimeout,
  fetch: () => Promise.reject(new Error('no network here')),
  Headers, Response, EventTarget, Event, CustomEvent, MouseEvent, encodeURIComponent, String,
  Object, Array, Map, JSON, Promise, Uint32Array, Uint8Array, ArrayBuffer, Error,
  document,
  addEventListener: () => {},
};
context.window = context;
vm.createContext(context);
for (const script of input.scripts) vm.runInContext(script, context);
const run = (script) => vm.runInContext(script, context);

let failures = 0;
function check(name, actual, expected) {
  if (JSON.stringify(actual) !== JSON.stringify(expected)) {
    failures++;
    console.log(`FAIL ${name}: got ${JSON.stringify(actual)}, want ${JSON.stringify(expected)}`);
  }
}

const internals = context.__SHELL_INTERNALS__;
const calls = [];
const seen = [];
for (const handler of [7, 8, 9]) {
  internals.callbacks.set(handler, (event) => {
    seen.push(event);
    calls.push([handler, JSON.parse(JSON.stringify(event))]);
  });
}
for (const script of input.listen) run(script);

// The listener table: prototype-less objects, entries hidden and fixed.
const table = context.__internal_unstable_listeners_object_id__;
check('table prototype', Object.getPrototypeOf(table), null);
check('event object prototype', Object.getPrototypeOf(table.ev), null);
const d = Object.getOwnPropertyDescriptor(table.ev, '0');
check('entry attributes', [d.configurable, d.writable, d.enumerable], [true, false, false]);
check('entry value', d.value, { target: { kind: 'Any' }, handlerId: 7 });
check('entries are not enumerable', Object.keys(table.ev), []);
check('second entry', table.ev['1'], { target: { kind: 'Window', label: 'main' }, handlerId: 8 });

// Delivery: in the order of the ids sent, unknown ids skipped, one object.
run(input.deliver[0]);
check('delivery order and contents', calls, [
  [8, { event: 'ev', payload: { a: [1, 'x'] }, id: 1 }],
  [7, { event: 'ev', payload: { a: [1, 'x'] }, id: 0 }],
]);
check('one event object for one delivery', seen.length === 2 && seen[0] === seen[1], true);
calls.length = 0;
run(input.deliver[1]);
check('no payload is null', calls, [[9, { event: 'other', payload: null, id: 2 }]]);

// A listener that throws does not keep the next one from running; the
// error still reaches the page.
calls.length = 0;
internals.callbacks.set(8, () => { throw new Error('listener failed'); });
let thrown = null;
try { run(input.deliver[0]); } catch (e) { thrown = String(e.message); }
check('after a throwing listener', calls.map((c) => c[0]), [7]);
check('its error', thrown, 'listener failed');

// unregisterListener: the callback goes, the entry stays; a later delivery
// only warns that the callback is missing.
const plugin = context.__SHELL_EVENT_PLUGIN_INTERNALS__;
plugin.unregisterListener('ev', 0);
plugin.unregisterListener('nothing', 0);
plugin.unregisterListener('ev', 99);
check('callback removed', internals.callbacks.has(7), false);
check('entry kept', table.ev['0'].handlerId, 7);
calls.length = 0;
internals.callbacks.delete(8);
warnings.length = 0;
run(input.deliver[0]);
check('nothing ran', calls, []);
check('missing-callback warnings', warnings.length === 2 && warnings.every((w) => w.includes("Couldn't find callback id")), true);
check('plugin object fixed', Object.getOwnPropertyDescriptor(context, '__SHELL_EVENT_PLUGIN_INTERNALS__').writable, false);

// Before any listen, a delivery finds no table and does nothing.
check('dispatcher is fixed', Object.getOwnPropertyDescriptor(context, '__internal_unstable_listeners_function_id__').writable, false);

// The invoke key is on no property the page can read.
const exposed = [];
for (const owner of [context, internals, plugin, table]) {
  for (const name of Object.getOwnPropertyNames(owner)) {
    let value;
    try { value = owner[name]; } catch (e) { continue; }
    if (value === input.key) exposed.push(name);
  }
}
check('invoke key not exposed', exposed, []);

process.exit(failures ? 1 : 0);
