// Two builds of the JavaScript package side by side in one process, taking
// turns round after round: the addon's and the WebAssembly build's compact()
// on 50 KiB of cmake-doc's manual pages (Debian cmake-doc), from memory.
// For a change that should not move the speed: build the package in two
// checkouts (bindings/node/scripts/build.sh x64) and give both folders.
//
//   node bench/node_compare.mjs OLD/bindings/node NEW/bindings/node
import { readFileSync, readdirSync } from "node:fs";
import { resolve } from "node:path";
import { pathToFileURL } from "node:url";
const load = async (dir, file) => import(pathToFileURL(resolve(dir, "lib", file)).href);
const [oldDir, newDir] = process.argv.slice(2);
const o = { node: await load(oldDir, "node.mjs"), wasm: await load(oldDir, "wasm-entry.mjs") };
const n = { node: await load(newDir, "node.mjs"), wasm: await load(newDir, "wasm-entry.mjs") };
const dir = "/usr/share/doc/cmake-data/html/manual/";
let parts = []; let size = 0;
for (const f of readdirSync(dir).sort()) { if (!f.endsWith(".html")) continue; const b = readFileSync(dir + f); parts.push(b); size += b.length; if (size > 50 << 10) break; }
const page = Buffer.concat(parts).subarray(0, 50 << 10);
for (const s of [o, n]) for (const k of ["node", "wasm"]) if (s[k].compact === undefined) throw new Error(k + " no compact: " + Object.keys(s[k]));
const same = Buffer.compare(Buffer.from(o.wasm.compact(page)), Buffer.from(n.wasm.compact(page))) === 0;
console.log("same bytes", same);
const time = (f) => { const t = process.hrtime.bigint(); let i = 0; for (; i < 400; i++) f(page); return Number(process.hrtime.bigint() - t) / 1e9 / i; };
const res = { old_addon: [], new_addon: [], old_wasm: [], new_wasm: [] };
for (let r = 0; r < 15; r++) {
  res.old_addon.push(time(o.node.compact)); res.new_addon.push(time(n.node.compact));
  res.new_wasm.push(time(n.wasm.compact)); res.old_wasm.push(time(o.wasm.compact));
}
for (const [k, v] of Object.entries(res)) { v.sort((a, b) => a - b); console.log(k, (page.length / v[7] / 1e9).toFixed(2), "GB/s (median of 15)"); }
