// Edge workers: their bundlers turn a .wasm import into a compiled
// WebAssembly.Module, so the module is ready as the package is imported.
import module from "../vorlamint.wasm";
import { initSync } from "./web.mjs";

initSync(module);
export * from "./web.mjs";
