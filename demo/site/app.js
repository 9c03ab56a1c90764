// Harbour View Bookings: a small hosted application for the Tavorin shell.
// Bookings live in this page's own storage; nothing leaves the machine. Its
// native features (the facts below, a context menu on each booking,
// printing, the window's appearance as it changes) come through the page API
// package, which the demo server serves under /tavorin/. In a browser tab,
// or before the package is built, the page works without them.

// The package, or null when it is not there.
const tavorin = await import("/tavorin/index.js").catch(() => null);
const inShell = tavorin !== null && tavorin.isTavorin();

const STORE = "harbour-view-bookings";
const SAMPLES = [
  { guest: "Ada Lovelace", email: "ada@example.com", room: "201 Harbour suite", arrival: "2027-01-14", nights: 3 },
  { guest: "Grace Hopper", email: "grace@example.com", room: "102 Double", arrival: "2027-01-20", nights: 2 },
  { guest: "Alan Turing", email: "alan@example.com", room: "101 Single", arrival: "2027-02-02", nights: 5 },
];

function loadBookings() {
  try {
    const saved = JSON.parse(localStorage.getItem(STORE));
    if (Array.isArray(saved)) return saved;
  } catch (_) {
    // Unreadable storage: start again from the samples.
  }
  return SAMPLES.slice();
}

function saveBookings(list) {
  localStorage.setItem(STORE, JSON.stringify(list));
}

let bookings = loadBookings();

function cell(text) {
  const td = document.createElement("td");
  td.textContent = text;
  return td;
}

function renderBookings() {
  const body = document.getElementById("bookings");
  body.replaceChildren();
  const sorted = bookings.map((b, i) => [b, i]).sort((a, b) => a[0].arrival.localeCompare(b[0].arrival));
  for (const [b, index] of sorted) {
    const tr = document.createElement("tr");
    tr.append(cell(b.guest), cell(b.room), cell(b.arrival), cell(String(b.nights)));
    const actions = document.createElement("td");
    actions.className = "actions";
    // Aimed at a new window: the shell hands it to the mail client.
    const mail = document.createElement("a");
    mail.href = "mailto:" + encodeURIComponent(b.email).replace(/%40/g, "@") +
      "?subject=" + encodeURIComponent("Your booking on " + b.arrival);
    mail.target = "_blank";
    mail.rel = "noopener";
    mail.textContent = "E-mail";
    const remove = document.createElement("button");
    remove.type = "button";
    remove.className = "link";
    remove.textContent = "Cancel";
    remove.title = "Cancel this booking";
    remove.addEventListener("click", () => {
      bookings.splice(index, 1);
      saveBookings(bookings);
      renderBookings();
    });
    actions.append(mail, remove);
    tr.append(actions);
    tr.addEventListener("contextmenu", (event) => {
      if (!inShell) return;  // the browser's own menu
      event.preventDefault();
      showBookingMenu(b, index);
    });
    body.append(tr);
  }
  document.getElementById("count").textContent = bookings.length + (bookings.length === 1 ? " booking" : " bookings");
  document.getElementById("empty").hidden = bookings.length > 0;
}

function addBooking(event) {
  event.preventDefault();
  const form = event.target;
  const data = new FormData(form);
  const booking = {
    guest: String(data.get("guest") || "").trim(),
    email: String(data.get("email") || "").trim(),
    room: String(data.get("room")),
    arrival: String(data.get("arrival") || ""),
    nights: Number(data.get("nights")),
  };
  const error = document.getElementById("form-error");
  if (!booking.guest) return void (error.textContent = "Please give the guest's name.");
  if (!form.elements.email.checkValidity() || !booking.email) return void (error.textContent = "Please give a valid e-mail address.");
  if (!/^\d{4}-\d{2}-\d{2}$/.test(booking.arrival)) return void (error.textContent = "Please choose the arrival date.");
  if (!Number.isInteger(booking.nights) || booking.nights < 1 || booking.nights > 60) return void (error.textContent = "Nights must be between 1 and 60.");
  error.textContent = "";
  bookings.push(booking);
  saveBookings(bookings);
  renderBookings();
  form.reset();
  form.elements.guest.focus();
}

// What the shell tells the page about itself and its window. Every question
// is asked on its own, so one that fails shows its error and the others
// still show their answers.
function facts() {
  const { app, window: win } = tavorin;
  const current = win.getCurrentWindow();
  return [
    ["Application name", () => app.getName()],
    ["Version", () => app.getVersion()],
    ["Identifier", () => app.getIdentifier()],
    ["Shell version", () => app.getShellVersion()],
    ["Window title", () => current.title()],
    ["Inner size", () => current.innerSize()],
    ["Scale factor", () => current.scaleFactor()],
    ["Appearance", () => current.theme()],
  ];
}

function describe(value) {
  if (value && typeof value === "object" && "width" in value && "height" in value) {
    return value.width + " \u00d7 " + value.height + " physical pixels";
  }
  return typeof value === "string" ? value : JSON.stringify(value);
}

async function showShellFacts() {
  const status = document.getElementById("shell-status");
  const list = document.getElementById("shell-facts");
  list.replaceChildren();
  if (!inShell) {
    status.textContent = "No desktop shell here: this page is running in an ordinary browser.";
    return;
  }
  status.textContent = "Running inside the desktop shell. Its answers:";
  await Promise.all(facts().map(async ([label, ask]) => {
    const dt = document.createElement("dt");
    dt.textContent = label;
    const dd = document.createElement("dd");
    dd.textContent = "\u2026";
    list.append(dt, dd);
    try {
      dd.textContent = describe(await ask());
    } catch (error) {
      dd.className = "failed";
      dd.textContent = "not available: " + error.message;
    }
  }));
}

// A native context menu for one booking, at the pointer. Each is released
// when the next one is made, so the shell holds one at most.
let bookingMenu = null;
async function showBookingMenu(booking, index) {
  const { Menu, separator } = tavorin.menu;
  if (bookingMenu !== null) bookingMenu.close().catch(() => {});
  const menu = await Menu.new({
    items: [
      { text: "E-mail " + booking.guest, action: () => window.open("mailto:" + booking.email) },
      separator(),
      {
        text: "Cancel this booking",
        action: () => {
          bookings.splice(index, 1);
          saveBookings(bookings);
          renderBookings();
        },
      },
    ],
  });
  bookingMenu = menu;
  await menu.popup();
}

// The page's colours follow the desktop through prefers-color-scheme; the
// facts follow the window's appearance through its event.
async function followAppearance() {
  await tavorin.window.getCurrentWindow().onThemeChanged(() => showShellFacts());
}

document.getElementById("booking-form").addEventListener("submit", addBooking);
document.getElementById("reset-demo").addEventListener("click", () => {
  bookings = SAMPLES.slice();
  saveBookings(bookings);
  renderBookings();
});
document.getElementById("open-website").addEventListener("click", () => {
  // The shell opens no second window: it hands the URL to the web browser.
  window.open("https://example.com/harbour-view?utm_source=tavorin-demo#rooms");
});
document.getElementById("refresh-facts").addEventListener("click", showShellFacts);
const print = document.getElementById("print-list");
print.hidden = !inShell;
print.addEventListener("click", () => tavorin.webview.getCurrentWebview().print());
// The default, not the value, so that form.reset() after a booking keeps it.
document.querySelector("input[name=arrival]").defaultValue = new Date().toISOString().slice(0, 10);

renderBookings();
showShellFacts();
if (inShell) followAppearance().catch((error) => console.warn("appearance:", error.message));
