"use strict";
// The package in Node: the native addon where a prebuilt binary fits this
// platform and processor, else the WebAssembly module. Both give the same
// bytes; only the addon has the file calls.
const { fileURLToPath } = require("node:url");
const { makeApi, kernelOf, invalidType } = require("./core.cjs");
const { loadWasm } = require("./wasm-node.cjs");

function loadAddon() {
  try {
    return { ...require(`../prebuilds/${process.platform}-${process.arch}/vorlamint.node`), backend: "native" };
  } catch {
    return null; // no build for this platform, or one its C library cannot load
  }
}

const addon = loadAddon();
const engine = addon ?? loadWasm();
const api = makeApi(() => engine);

function pathOf(what, value) {
  if (typeof value === "string") return value;
  if (value instanceof URL) return fileURLToPath(value);
  throw invalidType(what, "a string or a file: URL", value);
}

function withoutFileCalls() {
  const error = new Error("the file calls need the native addon, which has no build for this platform");
  error.code = "VORLAMINT_NO_FILE_CALLS";
  return error;
}

// Compacts the file input into the file output (input itself when output
// is missing), with the command line's guarantees, off the main thread.
async function compactFile(input, output, options) {
  const kernel = kernelOf(options);
  const from = pathOf("input", input);
  const to = output === undefined || output === null ? null : pathOf("output", output);
  if (addon === null) throw withoutFileCalls();
  await addon.compactFile(from, to, kernel);
}

// Compacts many files in one go, each as compactFile would: an entry is a
// path (compacted in place) or [input, output]. Resolves with one
// { input, output, code } per entry, code "VORLAMINT_OK" where it worked.
async function compactFiles(entries, options) {
  const kernel = kernelOf(options);
  if (entries === null || typeof entries !== "object" || typeof entries[Symbol.iterator] !== "function") {
    throw invalidType("entries", "an iterable of paths and [input, output] pairs", entries);
  }
  const pairs = [];
  for (const entry of entries) {
    if (Array.isArray(entry)) {
      const [input, output] = entry;
      pairs.push([pathOf("input", input), output === undefined || output === null ? null : pathOf("output", output)]);
    } else {
      pairs.push([pathOf("entry", entry), null]);
    }
  }
  if (addon === null) throw withoutFileCalls();
  const codes = await addon.compactFiles(pairs, kernel);
  return pairs.map(([input, output], i) => ({ input, output, code: codes[i] }));
}

// The module is loaded already in Node: these are here so that code written
// for every host runs unchanged.
async function init() {}
function initSync() {}

module.exports = { ...api, compactFile, compactFiles, init, initSync };
