// First load: start a call that answers in 1.5 s, then reload at once. The
// answer reaches the native side's responder after its page is gone.
// Second load: wait past that answer, check the bridge still works, report.
// Loaded in the head, so the warnings are kept from the start of the
// document: a late answer for the page before the reload may come at any time.
// The answer is large, and the second page puts a JSON.parse of its own in
// place: it must never be handed the page before's answer.
"use strict";
window.seenWarnings = [];
const warn = console.warn.bind(console);
console.warn = (...args) => { window.seenWarnings.push(args.map(String).join(" ")); warn(...args); };
window.parseSawLateAnswer = 0;
const parse = JSON.parse;
JSON.parse = function (text, reviver) {
  if (typeof text === "string" && text.includes("late:xxxx")) window.parseSawLateAnswer++;
  return parse(text, reviver);
};
window.addEventListener("load", async () => {
  const load = e2e.loadCount("bridge_reload");
  if (load === 1) {
    window.__SHELL_INTERNALS__.invoke("plugin:test|delay", { ms: 1500, pad: 20000 });
    await e2e.report({ load, started: true });
    setTimeout(() => location.reload(), 100);
    return;
  }
  await e2e.sleep(3000);
  const echo = await e2e.invoke("plugin:test|echo", { after: "reload" });
  e2e.done({ load, warnings: window.seenWarnings, echo,
             parseSawLateAnswer: window.parseSawLateAnswer });
});
