// The package for browsers, Deno, edge workers and any other host of
// WebAssembly: the module is loaded by init() or initSync() before the
// first call.
import { makeApi } from "./core.mjs";
import { wasmEngine } from "./wasm.mjs";

let engine = null;

function ready() {
  if (engine === null) {
    const error = new Error("call init() or initSync() first: the WebAssembly module is not loaded yet");
    error.code = "VORLAMINT_NOT_INITIALIZED";
    throw error;
  }
  return engine;
}

// The engine over module, starting with its instance first; it makes
// new instances of the module as it needs them.
function start(module, first) {
  engine ??= wasmEngine(() => {
    const instance = first ?? new WebAssembly.Instance(module, {});
    first = null;
    return instance;
  });
}

// Loads the module from source: a URL or its string (by default the
// vorlamint.wasm beside this package's lib folder), a fetch Response or a
// promise of one, the module's bytes, or a compiled WebAssembly.Module.
// The module imports nothing. Calling it again does nothing.
export async function init(source = new URL("../vorlamint.wasm", import.meta.url)) {
  if (engine !== null) return;
  if (typeof source === "string" || source instanceof URL) source = fetch(source);
  source = await source;
  if (source instanceof WebAssembly.Module) {
    start(source, await WebAssembly.instantiate(source, {}));
    return;
  }
  if (typeof Response !== "undefined" && source instanceof Response) {
    if (!source.ok) throw new Error(`cannot load the WebAssembly module: ${source.status} ${source.statusText}`);
    // Compiling as the bytes arrive needs the right content type; without
    // it, the bytes are compiled once they are all in.
    const fallback = source.clone();
    let made;
    try {
      made = await WebAssembly.instantiateStreaming(source, {});
    } catch {
      made = await WebAssembly.instantiate(await fallback.arrayBuffer(), {});
    }
    start(made.module, made.instance);
    return;
  }
  const made = await WebAssembly.instantiate(source, {});
  start(made.module, made.instance);
}

// Loads the module at once from a compiled WebAssembly.Module or the
// module's bytes (browsers compile only small modules this way on their
// main thread: use init() there).
export function initSync(module) {
  if (engine !== null) return;
  if (!(module instanceof WebAssembly.Module)) module = new WebAssembly.Module(module);
  start(module, null);
}

export const { compact, Compactor, compactStream, info } = makeApi(ready);
