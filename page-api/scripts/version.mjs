// The package's version is the shell's: the `project(... VERSION ...)` of the
// top CMakeLists.txt, the one place the product's identity is written.
//
//   node scripts/version.mjs --check   fails when package.json or
//                                      package-lock.json says otherwise
//   node scripts/version.mjs --write   writes the shell's version into both
import { readFileSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(dirname(fileURLToPath(import.meta.url)));
const cmakeLists = join(here, "..", "CMakeLists.txt");

function shellVersion() {
  const text = readFileSync(cmakeLists, "utf8");
  const found = /^\s*project\(\s*\S+\s+VERSION\s+([0-9]+\.[0-9]+\.[0-9]+)\b/m.exec(text);
  if (!found) {
    throw new Error(`${cmakeLists}: no project(... VERSION x.y.z ...) line`);
  }
  return found[1];
}

// Where each file keeps the version: package.json at the top, the lock at
// the top and under its root package.
const files = {
  "package.json": (json) => [[json, "version"]],
  "package-lock.json": (json) => [[json, "version"], [json.packages[""], "version"]],
};

const mode = process.argv[2];
if (mode !== "--check" && mode !== "--write") {
  console.error("usage: version.mjs --check | --write");
  process.exit(2);
}
const version = shellVersion();
let stale = [];
for (const [name, places] of Object.entries(files)) {
  const path = join(here, name);
  const json = JSON.parse(readFileSync(path, "utf8"));
  let changed = false;
  for (const [holder, key] of places(json)) {
    if (holder[key] !== version) {
      stale.push(`${name} says ${holder[key]}`);
      holder[key] = version;
      changed = true;
    }
  }
  if (changed && mode === "--write") {
    writeFileSync(path, JSON.stringify(json, null, 2) + "\n");
  }
}
if (mode === "--check" && stale.length > 0) {
  console.error(
    `page-api: the shell's version is ${version} (CMakeLists.txt), but ${stale.join(", ")}; ` +
      "run `npm run version:sync`"
  );
  process.exit(1);
}
if (mode === "--write") {
  console.log(stale.length > 0 ? `page-api: version set to ${version}` : `page-api: version is ${version}`);
}
