// Outside the shell (here: Node, no window, no bridge) every call of the
// built package rejects with the one outside-the-shell error, whatever the
// arguments, and never with a TypeError; isTavorin() is false.
import assert from "node:assert/strict";
import { test } from "node:test";

const MODULES = ["index", "core", "event", "window", "webview", "app", "path", "image", "resources", "menu"];
const loaded = Object.fromEntries(
  await Promise.all(MODULES.map(async (m) => [m, await import(`../dist/${m}.js`)]))
);
const { NOT_IN_SHELL, NotInShellError, isTavorin } = loaded.core;

// Exports that make no call: they answer at once, in the shell and outside.
const SYNCHRONOUS = new Set([
  "core.isTavorin",
  "window.getCurrentWindow",
  "webview.getCurrentWebview",
  "types.physical",
  "types.logical",
  "menu.item",
  "menu.checkItem",
  "menu.iconItem",
  "menu.predefinedItem",
  "menu.separator",
  "menu.submenu",
]);
// Classes that hold no call of their own.
const PLAIN_CLASSES = new Set(["NotInShellError", "ShellError", "Channel"]);

// Arguments a page would pass; every call is also made with none at all.
const SAMPLE = {
  invoke: ["plugin:window|title", { label: "main" }],
  listen: ["shell://theme-changed", () => {}],
  once: ["shell://resize", () => {}],
  emit: ["booking-saved", { id: 1 }],
  emitTo: ["main", "booking-saved", null],
  unlisten: ["booking-saved", 0],
  new: [{ text: "x", checked: true, icon: "Add", item: "Separator", items: [] }],
  monitorFromPoint: [1, 2],
  resolveDirectory: [21, "x"],
  join: ["a", "b"],
  resolve: ["/a", "b"],
  basename: ["a/b.txt", ".txt"],
  close: [1],
  append: [[{ text: "x", action: () => {} }]],
  prepend: [{ text: "x" }],
  insert: [[{ item: "Separator" }], 0],
  remove: [null],
  removeAt: [0],
  get: ["x"],
  popup: [{ Physical: { x: 1, y: 1 } }],
  setText: ["x"],
  setEnabled: [false],
  setAccelerator: ["CmdOrCtrl+K"],
  setIcon: ["Add"],
  setChecked: [true],
  onResized: [() => {}],
  onCloseRequested: [() => {}, { preventClose: false }],
};

async function assertOutside(name, call) {
  for (const args of [SAMPLE[name.split(".").pop()] ?? [], []]) {
    let result;
    try {
      result = call(args);
    } catch (error) {
      assert.fail(`${name} threw at once instead of rejecting: ${error}`);
    }
    assert.ok(result instanceof Promise, `${name} returns a promise`);
    await assert.rejects(result, (error) => {
      assert.ok(error instanceof NotInShellError, `${name}: ${error}`);
      assert.equal(error.message, NOT_IN_SHELL);
      return true;
    });
  }
}

// Every function of every module, found by walking the exports: a new
// export is covered without a new line here.
function calls() {
  const found = new Map();
  const walk = (prefix, exports) => {
    for (const [name, value] of Object.entries(exports)) {
      const full = `${prefix}.${name}`;
      if (value && typeof value === "object" && !Array.isArray(value) && prefix === "index") {
        walk(name, value);
      } else if (typeof value === "function" && /^class\b/.test(Function.prototype.toString.call(value))) {
        if (PLAIN_CLASSES.has(name)) continue;
        for (const key of Object.getOwnPropertyNames(value)) {
          if (typeof value[key] === "function" && !["length", "name", "prototype"].includes(key))
            found.set(`${name}.${key}`, (args) => value[key](...args));
        }
        for (let proto = value.prototype; proto && proto !== Object.prototype; proto = Object.getPrototypeOf(proto)) {
          for (const key of Object.getOwnPropertyNames(proto)) {
            const descriptor = Object.getOwnPropertyDescriptor(proto, key);
            if (key === "constructor" || typeof descriptor.value !== "function") continue;
            found.set(`${name}#${key}`, (args) => new value(7, "seven")[key](...args));
          }
        }
      } else if (typeof value === "function") {
        const owner = prefix === "index" ? "core" : prefix;
        if (!SYNCHRONOUS.has(`${owner}.${name}`) && !SYNCHRONOUS.has(`types.${name}`))
          found.set(`${owner}.${name}`, (args) => value(...args));
      }
    }
  };
  for (const [module, exports] of Object.entries(loaded)) walk(module, exports);
  return found;
}

test("isTavorin is false outside the shell", () => {
  assert.equal(isTavorin(), false);
});

test("every call rejects with the outside-the-shell error", async () => {
  const all = calls();
  // The walk reaches every module and class; a broken walk fails here.
  for (const name of ["core.invoke", "event.listen", "window.getAllWindows", "Window#title",
                      "Window#onDragDropEvent", "Webview#print", "app.getVersion",
                      "path.resolveDirectory", "Image.new", "Image#rgba", "Resource#close",
                      "Menu.new", "Menu.default", "Menu#setAsAppMenu", "Menu#popup",
                      "Submenu#append", "CheckMenuItem#setChecked", "IconMenuItem#setIcon",
                      "PredefinedMenuItem.new", "MenuItem#setAccelerator"]) {
    assert.ok(all.has(name), `${name} is among the calls`);
  }
  for (const [name, call] of all) await assertOutside(name, call);
});

test("a page that only looks like the shell is not the shell", async (t) => {
  // A bridge object without the shell's flag, or a flag without the object,
  // is a browser page: the same one error, no TypeError from a half object.
  for (const globals of [
    { __SHELL_INTERNALS__: { invoke: () => Promise.resolve("x") } },
    { isShell: true },
    { isShell: true, __SHELL_INTERNALS__: { invoke: "not a function" } },
  ]) {
    Object.assign(globalThis, globals);
    t.after(() => {
      for (const key of Object.keys(globals)) delete globalThis[key];
    });
    assert.equal(isTavorin(), false, JSON.stringify(Object.keys(globals)));
    await assertOutside("core.invoke", (args) => loaded.core.invoke(...args));
    await assertOutside("event.listen", (args) => loaded.event.listen(...args));
    for (const key of Object.keys(globals)) delete globalThis[key];
  }
});

test("a channel is registered only in the shell", () => {
  const channel = new loaded.core.Channel(() => {});
  assert.throws(() => JSON.stringify({ handler: channel }), NotInShellError);
  channel.close();
});
