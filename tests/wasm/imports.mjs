// Checks a module of the library: it imports nothing, so that a host
// instantiates it with no WASI and no functions of its own. Lists what it
// imports and exports.
//
//   node imports.mjs MODULE.wasm
import { readFile } from "node:fs/promises";
import process from "node:process";

const module = await WebAssembly.compile(await readFile(process.argv[2]));
const imports = WebAssembly.Module.imports(module);
const exports = WebAssembly.Module.exports(module);
console.log(`exports: ${exports.map((e) => e.name).join(" ")}`);
for (const i of imports) {
  console.log(`FAIL: the module imports ${i.module}.${i.name} (${i.kind})`);
}
process.exitCode = imports.length === 0 && exports.length > 0 ? 0 : 1;
