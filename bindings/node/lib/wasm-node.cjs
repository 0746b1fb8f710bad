"use strict";
// The WebAssembly engine in Node: the module read from beside the package
// and compiled once, the first time it is needed.
const { readFileSync } = require("node:fs");
const { join } = require("node:path");
const { wasmEngine } = require("./wasm.cjs");

let engine = null;

function loadWasm() {
  if (engine === null) {
    const module = new WebAssembly.Module(readFileSync(join(__dirname, "..", "vorlamint.wasm")));
    engine = wasmEngine(() => new WebAssembly.Instance(module, {}));
  }
  return engine;
}

module.exports = { loadWasm };
