// "vorlamint/wasm" in Node, as ES module: the one instance wasm-entry.cjs
// makes.
import api from "./wasm-entry.cjs";

export const { compact, Compactor, compactStream, info, init, initSync } = api;
