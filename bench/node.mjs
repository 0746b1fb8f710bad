// Times the JavaScript package, its native addon and its WebAssembly build,
// against two peer packages, @minify-html/node and html-minifier-terser
// (collapseWhitespace and removeComments), in one Node process, the
// candidates taking turns round after round (each round in another order,
// each turn after a full collection): on every HTML page of Debian's
// cmake-doc (bench/many.sh's tree, all pages read first, each compacted
// from memory) and on generated pages (bench/make_page.cpp) of 50 KiB,
// 1 MiB and 64 MiB, the last also streamed from its file in 64 KiB pieces,
// as is one of 256 MiB, beside the file read alone. Then each candidate's
// peak memory on each input, each in a child process of its own.
//
//   node bench/node.mjs
//
// ROUNDS=N sets the rounds (11); BUDGET=S the seconds a candidate may spend
// on one input before it sits out the rounds left (30; it runs one round at
// least). Needs cmake-doc, a C++ compiler and the package's build
// (bindings/node/scripts/build.sh); installs the peers with `npm ci`.
import { execFileSync } from "node:child_process";
import { createReadStream, existsSync, mkdirSync, readFileSync, statSync, writeFileSync } from "node:fs";
import { readdir } from "node:fs/promises";
import { createRequire } from "node:module";
import { join } from "node:path";
import { setImmediate as turn } from "node:timers/promises";
import { setFlagsFromString } from "node:v8";
import { runInNewContext } from "node:vm";
import { fileURLToPath } from "node:url";

const root = fileURLToPath(new URL("..", import.meta.url));
const peers = join(root, "bench/node");
const out = join(root, "build/bench/node");
const corpus = "/usr/share/doc/cmake-data/html";
const sizes = { "50 KiB": 50 << 10, "1 MiB": 1 << 20, "64 MiB": 64 << 20, "256 MiB": 256 << 20 };
const streamedOnly = "256 MiB"; // too large to be worth holding: streamed only
const rounds = Number(process.env.ROUNDS ?? 11);
const budget = Number(process.env.BUDGET ?? 30) * 1000;
const piece = 64 << 10;
const minPass = 200; // ms: small inputs are compacted again until a pass lasts this long

if (!existsSync(join(peers, "node_modules"))) execFileSync("npm", ["ci", "--no-audit", "--no-fund"], { cwd: peers, stdio: "inherit" });
const require = createRequire(join(peers, "package.json"));
const addon = require(join(root, "bindings/node/lib/node.cjs"));
const wasm = require(join(root, "bindings/node/lib/wasm-entry.cjs"));
const minifyHtml = require("@minify-html/node");
const terser = require("html-minifier-terser");
if (addon.info().backend !== "native") throw new Error("the addon did not load: run bindings/node/scripts/build.sh");

// A candidate takes bytes (a Buffer) or a string; `file` marks the streamed
// ones, which read the page's file themselves; `async` those that return
// promises.
const terserOptions = { collapseWhitespace: true, removeComments: true };
const candidates = {
  addon: { run: (b) => addon.compact(b) },
  "addon, string": { string: true, run: (s) => addon.compact(s) },
  "addon, streamed": { file: true, async: true, run: (f) => streamed(addon, f) },
  WebAssembly: { run: (b) => wasm.compact(b) },
  "WebAssembly, string": { string: true, run: (s) => wasm.compact(s) },
  "WebAssembly, streamed": { file: true, async: true, run: (f) => streamed(wasm, f) },
  "read stream alone": { file: true, async: true, run: (f) => readAlone(f) },
  "@minify-html/node": { run: (b) => minifyHtml.minify(b, {}) },
  "html-minifier-terser": { string: true, async: true, run: (s) => terser.minify(s, terserOptions) },
};

// The floor of the streamed ones: the file read in the same pieces.
async function readAlone(file) {
  let length = 0;
  for await (const chunk of createReadStream(file, { highWaterMark: piece })) length += chunk.length;
  return length;
}

// A page from its file through a Compactor, in pieces; returns the
// length of the result.
async function streamed(api, file) {
  const compactor = new api.Compactor();
  let length = 0;
  for await (const chunk of createReadStream(file, { highWaterMark: piece })) length += compactor.push(chunk).length;
  return length + compactor.end().length;
}

// The inputs, each a list of pages (as bytes and as strings) and, for the
// pages also streamed, the file.
async function readInputs(only) {
  const inputs = {};
  if (!only || only === "cmake-doc") {
    if (!existsSync(corpus)) throw new Error("no pages: apt-get install cmake-doc");
    const names = (await readdir(corpus, { recursive: true })).filter((n) => n.endsWith(".html")).sort();
    inputs["cmake-doc"] = { pages: names.map((n) => readFileSync(join(corpus, n))) };
  }
  mkdirSync(out, { recursive: true });
  const makePage = join(out, "make_page");
  if (!existsSync(makePage)) execFileSync("c++", ["-O2", "-std=c++17", "-o", makePage, join(root, "bench/make_page.cpp")]);
  for (const [name, size] of Object.entries(sizes)) {
    if (only && only !== name) continue;
    const file = join(out, `page-${size}.html`);
    if (!existsSync(file)) {
      // Cut back to the end of the last whole block: a page cut in a comment
      // is one html-minifier-terser refuses.
      const page = execFileSync(makePage, [String(size)], { maxBuffer: 2 * size });
      writeFileSync(file, page.subarray(0, page.lastIndexOf("</div>\r\n") + 8));
    }
    const pages = name === streamedOnly ? [] : [readFileSync(file)];
    inputs[name] = { pages, file: name === "64 MiB" || name === streamedOnly ? file : null, bytes: statSync(file).size };
  }
  for (const input of Object.values(inputs)) {
    input.bytes ??= input.pages.reduce((sum, page) => sum + page.length, 0);
    input.strings = input.pages.map((page) => page.toString());
  }
  return inputs;
}

const applies = (c, input) => (c.file ? Boolean(input.file) : input.pages.length > 0);
const argumentsOf = (c, input) => (c.file ? [input.file] : c.string ? input.strings : input.pages);

// One pass over the input's pages; returns the length of the results in
// bytes.
async function pass(c, input) {
  let length = 0;
  for (const argument of argumentsOf(c, input)) {
    const result = await c.run(argument);
    length += typeof result === "number" ? result : typeof result === "string" ? Buffer.byteLength(result) : result.length;
  }
  return length;
}

// A full collection, after a turn of the event loop (where Node frees what
// addons handed over): no candidate pays for another's garbage.
setFlagsFromString("--expose-gc");
const gc = runInNewContext("gc");
async function collect() {
  await turn();
  gc();
}

// Passes until minPass ms have gone; returns MB/s of input.
async function time(c, input) {
  const items = argumentsOf(c, input);
  await collect();
  const start = performance.now();
  let bytes = 0;
  let elapsed;
  do {
    if (c.async) for (const item of items) await c.run(item);
    else for (const item of items) c.run(item);
    bytes += input.bytes;
    elapsed = performance.now() - start;
  } while (elapsed < minPass);
  return { speed: bytes / elapsed / 1e3, elapsed };
}

// A child's measure: the peak resident memory over the baseline (after the
// input is read, the package loaded and a full collection) during one pass.
async function memory(name, inputName) {
  const input = (await readInputs(inputName))[inputName];
  const status = () => readFileSync("/proc/self/status", "utf8");
  const kib = (field) => Number(new RegExp(`${field}:\\s+(\\d+)`).exec(status())[1]);
  if (name.startsWith("addon")) addon.info();
  if (name.startsWith("WebAssembly")) wasm.info();
  await collect();
  writeFileSync("/proc/self/clear_refs", "5"); // the peak starts again from here
  const base = kib("VmRSS");
  await pass(candidates[name], input);
  process.stdout.write(JSON.stringify({ base, peak: kib("VmHWM") }));
}

const median = (values) => [...values].sort((a, b) => a - b)[(values.length - 1) >> 1];
const mib = (kibs) => (kibs / 1024).toFixed(1);

async function main() {
  const inputs = await readInputs();
  const names = Object.keys(candidates);
  const results = {}; // results[input][candidate] = { length, speeds, spent, memory }
  for (const [inputName, input] of Object.entries(inputs)) {
    console.log(`${inputName}: ${Math.max(1, input.pages.length)} pages, ${(input.bytes / 1e6).toFixed(1)} MB`);
    results[inputName] = {};
    for (const name of names) {
      const c = candidates[name];
      if (!applies(c, input)) continue;
      const start = performance.now();
      const length = await pass(c, input); // warms up, and sizes the result
      results[inputName][name] = { length, speeds: [], spent: performance.now() - start };
    }
    const lengths = new Set(names.filter((n) => /^(addon|WebAssembly)/.test(n) && results[inputName][n]).map((n) => results[inputName][n].length));
    if (lengths.size !== 1) throw new Error(`the addon and the WebAssembly build differ on ${inputName}`);
  }
  for (let round = 0; round < rounds; round++) {
    for (const [inputName, input] of Object.entries(inputs)) {
      const here = Object.keys(results[inputName]);
      for (let i = 0; i < here.length; i++) {
        const name = here[(i + round) % here.length];
        const r = results[inputName][name];
        if (r.speeds.length > 0 && r.spent > budget) continue;
        const { speed, elapsed } = await time(candidates[name], input);
        r.speeds.push(speed);
        r.spent += elapsed;
      }
    }
    console.log(`round ${round + 1} of ${rounds}`);
  }
  for (const [inputName, byName] of Object.entries(results)) {
    for (const name of Object.keys(byName)) {
      const child = execFileSync(process.execPath, [fileURLToPath(import.meta.url), "--memory", name, inputName], {
        maxBuffer: 1 << 20,
      });
      const { base, peak } = JSON.parse(child);
      byName[name].memory = Math.max(0, peak - base);
    }
  }
  const inputNames = Object.keys(results);
  const cell = (inputName, name, f) => (results[inputName][name] ? f(results[inputName][name], inputs[inputName]) : "—");
  const table = (title, f) =>
    [
      `| ${title} | ${inputNames.join(" | ")} |`,
      `|---|${inputNames.map(() => "---:").join("|")}|`,
      ...names.map((name) => `| ${name} | ${inputNames.map((i) => cell(i, name, f)).join(" | ")} |`),
    ].join("\n");
  const speed = (r) => {
    const mbs = median(r.speeds);
    return `${mbs >= 1000 ? `${(mbs / 1000).toFixed(2)} GB/s` : `${mbs.toFixed(mbs >= 100 ? 0 : 1)} MB/s`}${r.speeds.length < rounds ? ` (${r.speeds.length})` : ""}`;
  };
  const report = [
    `Node ${process.version}, ${rounds} rounds, medians; in brackets the rounds run where fewer.`,
    "",
    table("throughput", speed),
    "",
    table("peak memory over baseline", (r) => `${mib(r.memory)} MiB`),
    "",
    table("result, of input", (r, input) => `${((100 * r.length) / input.bytes).toFixed(1)} %`),
    "",
  ].join("\n");
  writeFileSync(join(out, "node.md"), report);
  console.log(`\n${report}`);
}

if (process.argv[2] === "--memory") await memory(process.argv[3], process.argv[4]);
else await main();
