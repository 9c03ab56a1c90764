// A booking note that asks before it is left once something is typed. The
// page's mode is its <body data-mode>: "ask", "never" (a beforeunload that
// asks nothing) or "hang" (a beforeunload that never returns).
"use strict";
const mode = document.body.dataset.mode;
const note = document.getElementById("note");
let asked = 0;
window.addEventListener("beforeunload", (event) => {
  if (mode === "hang") for (;;) {}
  if (mode === "never" || note.value === "") return;
  // The test answers the dialog only once it knows the page asked for one.
  e2e.report({ asked: ++asked });
  event.preventDefault();
  event.returnValue = "";
});
note.addEventListener("input", () => e2e.report({ typed: note.value }));
window.addEventListener("load", () => {
  note.focus();
  e2e.done({ ready: true });
});
