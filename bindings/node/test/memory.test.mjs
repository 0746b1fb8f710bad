// The WebAssembly build reuses its memory: once warm, calls of any size,
// whole, in pieces or as strings, leave the module's memory as it was.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { it } from "node:test";

const require = createRequire(import.meta.url);
const { wasmEngine } = require("../lib/wasm.cjs");

it("does not grow the module's memory from call to call", () => {
  const module = new WebAssembly.Module(readFileSync(new URL("../vorlamint.wasm", import.meta.url)));
  const instance = new WebAssembly.Instance(module, {});
  const engine = wasmEngine(instance);
  const memory = instance.exports.memory;
  const page = Buffer.from("  <p>a</p>\n  <!-- c -->\n\t<b>\u00e9</b>\r\n".repeat(40000)); // 1.4 MB
  const text = page.toString();
  const calls = () => {
    engine.compact(page, "auto");
    engine.compactString(text, "auto");
    const stream = new engine.Stream("auto");
    for (let at = 0; at < page.length; at += 65536) stream.push(page.subarray(at, at + 65536));
    stream.end();
  };
  calls();
  const warm = memory.buffer.byteLength;
  for (let i = 0; i < 20; i++) calls();
  assert.equal(memory.buffer.byteLength, warm);
  assert.ok(warm < 4 * 1024 * 1024, `${warm} bytes of memory for a 1.4 MB page`);
});
