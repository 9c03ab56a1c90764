// Runs the window family's drag-region script against a minimal DOM and
// checks which presses start a drag or toggle maximisation.
// Usage: node drag_regions.js <window.js>
'use strict';
const fs = require('fs');
const vm = require('vm');

class HTMLElement {
  constructor(tagName, attributes = {}, parent = null) {
    this.tagName = tagName;
    this.attributes = attributes;
    this.parent = parent;
  }
  hasAttribute(name) { return Object.prototype.hasOwnProperty.call(this.attributes, name); }
  getAttribute(name) { return this.hasAttribute(name) ? this.attributes[name] : null; }
}
class SVGElement {
  constructor(parent) { this.parent = parent; }
}

const listeners = {};
const calls = [];
const context = {
  HTMLElement,
  document: { addEventListener: (type, fn) => { (listeners[type] ||= []).push(fn); } },
  window: { __SHELL_INTERNALS__: { invoke: (cmd, payload) => { calls.push([cmd, payload]); } } },
};
context.window.document = context.document;
vm.createContext(context);
vm.runInContext('(function () { ' + fs.readFileSync(process.argv[2], 'utf8') + ' })();', context);

function fire(type, target, { button = 0, detail = 1, x = 5, y = 5 } = {}) {
  const path = [];
  for (let n = target; n; n = n.parent) path.push(n);
  path.push(context.document, context.window);
  const event = {
    button, detail, clientX: x, clientY: y, defaultPrevented: false, stopped: false,
    composedPath: () => path,
    preventDefault() { this.defaultPrevented = true; },
    stopImmediatePropagation() { this.stopped = true; },
  };
  for (const fn of listeners[type] || []) fn(event);
  return event;
}

let failures = 0;
function check(name, actual, expected) {
  if (JSON.stringify(actual) !== JSON.stringify(expected)) {
    failures++;
    console.log(`FAIL ${name}: got ${JSON.stringify(actual)}, want ${JSON.stringify(expected)}`);
  }
}
function drags(name, target, expected) {
  calls.length = 0;
  const e = fire('mousedown', target);
  const want = expected ? [['plugin:window|start_dragging', undefined]] : [];
  check(name, calls, want);
  check(name + ' (prevented)', [e.defaultPrevented, e.stopped], [expected, expected]);
}

const body = new HTMLElement('BODY');
const bar = new HTMLElement('DIV', { 'data-shell-drag-region': '' }, body);
const deep = new HTMLElement('DIV', { 'data-shell-drag-region': 'deep' }, body);
const off = new HTMLElement('DIV', { 'data-shell-drag-region': 'false' }, deep);
const odd = new HTMLElement('DIV', { 'data-shell-drag-region': 'maybe' }, deep);

drags('the marked element itself', bar, true);
drags('"true" on the target', new HTMLElement('DIV', { 'data-shell-drag-region': 'true' }, body), true);
drags('a child of a plain region', new HTMLElement('SPAN', {}, bar), false);
drags('a child of a deep region', new HTMLElement('SPAN', {}, deep), true);
drags('an SVG child of a deep region', new SVGElement(deep), true);
drags('"false" inside deep', new HTMLElement('SPAN', {}, off), false);
drags('another value keeps walking', new HTMLElement('SPAN', {}, odd), true);
drags('no region at all', new HTMLElement('DIV', {}, body), false);
for (const tag of ['A', 'BUTTON', 'INPUT', 'SELECT', 'TEXTAREA', 'LABEL', 'SUMMARY'])
  drags(tag + ' inside deep', new HTMLElement(tag, {}, deep), false);
drags('a button marked itself', new HTMLElement('BUTTON', { 'data-shell-drag-region': '' }, body), true);
drags('contenteditable', new HTMLElement('DIV', { contenteditable: '' }, deep), false);
drags('contenteditable=false', new HTMLElement('DIV', { contenteditable: 'false' }, deep), true);
drags('tabindex', new HTMLElement('DIV', { tabindex: '0' }, deep), false);
drags('tabindex=-1', new HTMLElement('DIV', { tabindex: '-1' }, deep), true);
for (const role of ['button', 'link', 'menuitem', 'tab', 'checkbox', 'radio', 'switch', 'option'])
  drags('role ' + role, new HTMLElement('DIV', { role }, deep), false);
drags('role presentation', new HTMLElement('DIV', { role: 'presentation' }, deep), true);

calls.length = 0;
fire('mousedown', bar, { button: 2 });
fire('mousedown', bar, { detail: 3 });
check('other buttons and triple presses', calls, []);

// A double-click: the second press only remembers, its release toggles.
calls.length = 0;
const second = fire('mousedown', bar, { detail: 2, x: 10, y: 20 });
check('second press is not prevented', second.defaultPrevented, false);
check('second press calls nothing', calls, []);
fire('mouseup', bar, { detail: 2, x: 10, y: 20 });
check('release toggles', calls, [['plugin:window|internal_toggle_maximize', undefined]]);

calls.length = 0;
fire('mousedown', bar, { detail: 2, x: 10, y: 20 });
fire('mouseup', bar, { detail: 2, x: 11, y: 20 });
check('a release elsewhere does not toggle', calls, []);

calls.length = 0;
fire('mousedown', bar, { detail: 2 });
fire('mouseup', new HTMLElement('SPAN', {}, bar), { detail: 2 });
check('a release outside the region does not toggle', calls, []);

calls.length = 0;
fire('mouseup', bar, { detail: 2 });
check('a release without its press does not toggle', calls, []);

process.exit(failures ? 1 : 0);
