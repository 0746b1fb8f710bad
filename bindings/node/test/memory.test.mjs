// Memory: the WebAssembly build reuses its module's memory from call to
// call, and in both builds what a call or a compactor held comes back once
// it is over or collected.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { fileURLToPath } from "node:url";
import { describe, it } from "node:test";

import { engines } from "./engines.mjs";

const require = createRequire(import.meta.url);
const { wasmEngine } = require("../lib/wasm.cjs");

it("does not grow the module's memory from call to call", () => {
  const module = new WebAssembly.Module(readFileSync(new URL("../vorlamint.wasm", import.meta.url)));
  const instance = new WebAssembly.Instance(module, {});
  const engine = wasmEngine(() => instance);
  const memory = instance.exports.memory;
  const page = Buffer.from("  <p>a</p>\n  <!-- c -->\n\t<b>\u00e9</b>\r\n".repeat(40000)); // 1.4 MB
  const text = page.toString();
  const calls = () => {
    engine.compact(page, "auto", false);
    engine.compactString(text, "auto", false);
    const stream = new engine.Stream("auto", false);
    for (let at = 0; at < page.length; at += 65536) stream.push(page.subarray(at, at + 65536));
    stream.end();
  };
  calls();
  const warm = memory.buffer.byteLength;
  for (let i = 0; i < 20; i++) calls();
  assert.equal(memory.buffer.byteLength, warm);
  assert.ok(warm < 4 * 1024 * 1024, `${warm} bytes of memory for a 1.4 MB page`);
});

// What came of each way of holding memory (test/held.mjs), in a process
// of its own.
function measure(build, way) {
  const script = fileURLToPath(new URL("held.mjs", import.meta.url));
  return JSON.parse(execFileSync(process.execPath, ["--expose-gc", script, build, way], { encoding: "utf8" }));
}

// [way, whether to check the most the process used while it ran]: calls
// hold what they must while they run.
const ways = [
  ["compact(string)", false],
  ["compact(bytes)", false],
  ["an ended Compactor", false],
  ["unended Compactors", true],
];

for (const { name } of engines) {
  describe(`${name} build`, () => {
    for (const [way, bounded] of ways) {
      it(`gives back what ${way} held`, () => {
        const { held, most, kept } = measure(name, way);
        const mb = (bytes) => `${Math.round(bytes / 2 ** 20)} MB`;
        if (bounded) assert.ok(most < held / 2, `${mb(most)} in use at most for ${mb(held)} left to the collector`);
        assert.ok(kept < held / 8, `${mb(kept)} of ${mb(held)} still held once collected`);
      });
    }
  });
}
