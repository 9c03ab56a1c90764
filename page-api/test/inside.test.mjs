// Inside the shell, against a stand-in for the shell's page object: what the
// package registers with the shell it lets go of again, on every path.
import assert from "node:assert/strict";
import { test } from "node:test";

const callbacks = new Map();
let nextId = 1;
const calls = [];
let answer = () => Promise.resolve(null);
globalThis.isShell = true;
globalThis.__SHELL_INTERNALS__ = {
  transformCallback(callback) {
    const id = nextId++;
    callbacks.set(id, callback);
    return id;
  },
  unregisterCallback(id) {
    callbacks.delete(id);
  },
  invoke(cmd, payload) {
    calls.push({ cmd, payload });
    return answer(cmd, payload);
  },
};

const { Channel } = await import("../dist/core.js");
const { listen } = await import("../dist/event.js");
const { Menu } = await import("../dist/menu.js");

test("an entry that cannot be described lets go of the channels made before it", async () => {
  const menu = new Menu(7, "m");
  const before = callbacks.size;
  const broken = { text: "b", icon: { width: 1, height: 1 } }; // no rgba
  for (const add of [
    () => menu.append([{ text: "a", action() {} }, broken]),
    () => menu.prepend([{ text: "a", action() {} }, broken]),
    () => menu.insert([{ text: "a", items: [{ text: "c", action() {} }] }, broken], 0),
  ]) {
    calls.length = 0;
    await assert.rejects(add(), TypeError);
    assert.equal(callbacks.size, before);
    assert.deepEqual(calls, []);
  }
});

test("a channel used again after its end starts afresh", () => {
  const got = [];
  const channel = new Channel((m) => got.push(m));
  const first = channel.id;
  callbacks.get(first)({ message: "a", index: 0 });
  callbacks.get(first)({ end: true, index: 1 });
  assert.equal(callbacks.has(first), false);
  const second = channel.id;
  callbacks.get(second)({ message: "b", index: 0 });
  callbacks.get(second)({ end: true, index: 1 });
  assert.deepEqual(got, ["a", "b"]);
  assert.equal(callbacks.has(second), false);
});

test("a removal the shell refused can be tried again", async () => {
  answer = (cmd) => Promise.resolve(cmd === "plugin:event|listen" ? 4 : null);
  const stop = await listen("booking-saved", () => {});
  answer = () => Promise.reject("busy");
  await assert.rejects(stop());
  answer = () => Promise.resolve(null);
  calls.length = 0;
  await stop();
  await stop();
  assert.deepEqual(
    calls.map((c) => c.cmd),
    ["plugin:event|unlisten"]
  );
});
