// Runs a WASI program under Node: the emulator of the wasm preset's tests.
//
//   node --experimental-wasi-unstable-preview1 run.mjs PROGRAM.wasm [ARGS]
//
// The program sees its arguments and the environment, and no files; its
// exit status is the process's.
import { readFile } from "node:fs/promises";
import process from "node:process";
import { WASI } from "node:wasi";

const [program, ...args] = process.argv.slice(2);
const wasi = new WASI({
  version: "preview1",
  args: [program, ...args],
  env: process.env,
  returnOnExit: true,
});
const module = await WebAssembly.compile(await readFile(program));
const instance = await WebAssembly.instantiate(module, {
  wasi_snapshot_preview1: wasi.wasiImport,
});
process.exitCode = wasi.start(instance);
