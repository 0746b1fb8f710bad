// Runs one way of holding memory in a process of its own, so that no test
// before it has shaped the heap, and prints what it measured as JSON:
// { held, most, kept }, in bytes: what the way held, the most the process's
// memory grew by where the way notes it as it runs, and what is still held
// outside the engine's heap once everything is collected.
//
//   node --expose-gc test/held.mjs native|wasm WAY
import { engines } from "./engines.mjs";

const [build, way] = process.argv.slice(2);
const { api } = engines.find((engine) => engine.name === build);
const MB = 1024 * 1024;

// Memory outside the engine's heap: the WebAssembly module's among it.
const outside = () => process.memoryUsage().external;
const turn = () => new Promise((resolve) => setTimeout(resolve, 1));

// Collects until what was let go is gone: finalizers run on later turns of
// the event loop.
async function collect() {
  for (let i = 0; i < 4; i++) {
    globalThis.gc();
    await turn();
  }
}

function check(ok) {
  if (!ok) throw new Error(`${way}: wrong result`);
}

// Blanks wait for their line's end, to see whether they go: a text of them
// alone is held whole. An open comment waits for its end.
const blanks = " ".repeat(32 * MB);
const comment = "<!--" + "x".repeat(65536);

// Each way returns how many bytes it held; measure() notes the process's
// memory.
const ways = {
  "compact(string)": () => {
    check(api.compact(blanks).length === blanks.length);
    return blanks.length;
  },
  "compact(bytes)": () => {
    check(api.compact(Buffer.from(blanks)).length === blanks.length);
    return blanks.length;
  },
  "an ended Compactor": () => {
    const compactor = new api.Compactor();
    check(compactor.push(blanks).length + compactor.end().length === blanks.length);
    return blanks.length;
  },
  // Rounds of compactors that nobody ends, each outliving two young
  // collections, as those of streams that ran a while do: only a full
  // collection finds them, which the engine starts for the memory it knows
  // of.
  "unended Compactors": async (measure) => {
    const rounds = 20;
    const count = 500;
    for (let round = 0; round < rounds; round++) {
      let compactors = Array.from({ length: count }, () => {
        const compactor = new api.Compactor();
        compactor.push(comment);
        return compactor;
      });
      globalThis.gc({ type: "minor" });
      globalThis.gc({ type: "minor" });
      compactors = null;
      await turn();
      measure();
    }
    return rounds * count * comment.length;
  },
};

api.compact(" a\n");
await collect();
const rss = process.memoryUsage.rss();
const before = outside();
let most = 0;
const held = await ways[way](() => {
  most = Math.max(most, process.memoryUsage.rss() - rss);
});
await collect();
console.log(JSON.stringify({ held, most, kept: outside() - before }));
