"use strict";
// The package in Node: the native addon where a prebuilt binary fits this
// platform and processor, else the WebAssembly module. Both give the same
// bytes; only the addon has the file calls.
const { isAbsolute, sep } = require("node:path");
const { fileURLToPath } = require("node:url");
const { getSystemErrorMap } = require("node:util");
const { makeApi, optionsOf, invalidType, invalidValue } = require("./core.cjs");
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
  let path;
  if (typeof value === "string") path = value;
  else if (value instanceof URL) path = fileURLToPath(value);
  else throw invalidType(what, "a string or a file: URL", value);
  if (path.includes("\0")) throw invalidValue("a path must not hold null characters");
  return path;
}

function withoutFileCalls() {
  const error = new Error("the file calls need the native addon, which has no build for this platform");
  error.code = "VORLAMINT_NO_FILE_CALLS";
  return error;
}

// A path as the addon gets it: a relative one starts from the working
// folder of the moment of the call, which is put before it as the system
// would (nothing is normalised: "link/.." is not ".").
function anchored(path) {
  return isAbsolute(path) ? path : `${process.cwd()}${sep}${path}`;
}

// For each status of a file that is about the output rather than the
// input, or that a failed system call can be behind: whether it is about
// the output, and that system call.
const about = {
  VORLAMINT_CANNOT_OPEN_INPUT: [false, "open"],
  VORLAMINT_CANNOT_OPEN_OUTPUT: [true, "open"],
  VORLAMINT_CANNOT_READ_INPUT: [false, "read"],
  VORLAMINT_CANNOT_WRITE_OUTPUT: [true, "write"],
  VORLAMINT_KEPT_PATH_TOO_LONG: [true, "write"],
};

// What a file's failure says: { message, path, errno, syscall, kept }, the
// last three only where there are such. The message is the path, then the
// library's words for the status, and the system's where it gave a reason:
// "in.htm: can't open: no such file or directory (ENOENT)".
function failureOf({ code, message: words, errno, kept }, input, output) {
  const [aboutOutput, syscall] = about[code] ?? [false];
  const path = aboutOutput && output !== null ? output : input;
  let message = `${path}: ${words}`;
  const failure = { message, path };
  if (errno !== 0) {
    const [name, description] = getSystemErrorMap().get(errno) ?? [`E${-errno}`, "unknown system error"];
    message += `: ${description} (${name})`;
    failure.errno = errno;
    if (syscall !== undefined) failure.syscall = syscall;
  }
  if (kept !== null) {
    message += `; result kept in ${kept}`;
    failure.kept = kept;
  }
  failure.message = message;
  return failure;
}

// Runs the pairs [input, output | null] through the addon with the checked
// options { kernel, keepPage }, and returns for each what came of it.
async function run(pairs, { kernel, keepPage }) {
  if (addon === null) throw withoutFileCalls();
  const results = await addon.compactFiles(
    pairs.map(([input, output]) => [anchored(input), output === null ? null : anchored(output)]),
    kernel,
    keepPage,
  );
  return pairs.map(([input, output], i) =>
    results[i].code === "VORLAMINT_OK" ? null : { code: results[i].code, ...failureOf(results[i], input, output) },
  );
}

// Compacts the file input into the file output (input itself when output
// is missing), with the command line's guarantees, off the main thread.
async function compactFile(input, output, options) {
  const settings = optionsOf(options, engine.kernelNames);
  const from = pathOf("input", input);
  const to = output === undefined || output === null ? null : pathOf("output", output);
  const [failure] = await run([[from, to]], settings);
  if (failure !== null) {
    const { message, ...fields } = failure;
    throw Object.assign(new Error(message), fields);
  }
}

// Compacts many files in one go, each as compactFile would: an entry is a
// path (compacted in place) or [input, output]. Resolves with one
// { input, output, code } per entry, code "VORLAMINT_OK" where it worked,
// and where it did not also what compactFile's error would say: message,
// and errno, syscall and kept where there are such.
async function compactFiles(entries, options) {
  const settings = optionsOf(options, engine.kernelNames);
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
  const failures = await run(pairs, settings);
  return pairs.map(([input, output], i) => {
    if (failures[i] === null) return { input, output, code: "VORLAMINT_OK" };
    const { path, ...failure } = failures[i];
    return { input, output, ...failure };
  });
}

// The module is loaded already in Node: these are here so that code written
// for every host runs unchanged.
async function init() {}
function initSync() {}

module.exports = { ...api, compactFile, compactFiles, init, initSync };
