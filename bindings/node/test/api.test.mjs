// The calls of both builds: a table of texts, every way of calling, every
// kernel, and the answers to wrong arguments and misuse.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { Readable } from "node:stream";
import { pipeline } from "node:stream/promises";
import { describe, it } from "node:test";

import { engines, main, prebuilt, wasm } from "./engines.mjs";
import { pages } from "./pages.mjs";

const encode = (text) => new TextEncoder().encode(text);
// Byte order marks are kept, as the calls keep them.
const decode = (bytes) => new TextDecoder("utf-8", { ignoreBOM: true }).decode(bytes);

// [input, result]
const cases = [
  ["", ""],
  ["  <p>a</p>\n  <!-- c -->\n", "<p>a</p>"],
  ["ab\x1a  cd\n", "ab"],
  ["x\n    held to the end", "x    held to the end"],
  ["a<!-- never closed\n  b", "a<!-- never closed  b"],
  ["  <b>x</b>\r\n\t<!--\r\n-->y\r\n", "<b>x</b>y"],
  ["<!-<!---->->", "<!-->"],
  ["\ufeff  <p>\n", "\ufeff  <p>"],
  ["\ufeff\n  <p>\ufeff</p>\n", "\ufeff<p>\ufeff</p>"],
  ["\t \t<p>\u00e9t\u00e9 \u20ac \ud83d\ude00</p>\n  <!-- \u00e9 -->\n", "<p>\u00e9t\u00e9 \u20ac \ud83d\ude00</p>"],
  [" ".repeat(5000) + "x\n" + "y".repeat(70000) + "<!--" + "z".repeat(300000), "x" + "y".repeat(70000) + "<!--" + "z".repeat(300000)],
  ["  a\n".repeat(100000), "a".repeat(100000)],
];

// Every way a text can go through a build: [name, (api, text, options) => text]
const ways = [
  ["compact(string)", (api, text, options) => api.compact(text, options)],
  ["compact(Uint8Array)", (api, text, options) => decode(api.compact(encode(text), options))],
  ["compact(Buffer)", (api, text, options) => decode(api.compact(Buffer.from(text), options))],
  ["compact(ArrayBuffer)", (api, text, options) => decode(api.compact(encode(text).buffer, options))],
  ["Compactor, string pieces", (api, text, options) => inPieces(api, text, 7, options)],
  ["Compactor, byte pieces", (api, text, options) => decode(inPieces(api, encode(text), 4096, options))],
];

// The ways through a web stream: [name, async (api, text, options) => text]
const streamWays = [
  ["compactStream, string pieces", (api, text, options) => throughStream(api, text, 5, options)],
  ["compactStream, byte pieces", async (api, text, options) => decode(await throughStream(api, encode(text), 3, options))],
];

async function throughStream(api, input, size, options) {
  const pieces = [];
  for (let at = 0; at < input.length; at += size) pieces.push(input.slice(at, at + size));
  const out = [];
  for await (const piece of ReadableStream.from(pieces).pipeThrough(api.compactStream(options))) out.push(piece);
  return typeof input === "string" ? out.join("") : Buffer.concat(out);
}

function inPieces(api, input, size, options) {
  const compactor = new api.Compactor(options);
  const out = [];
  for (let at = 0; at < input.length; at += size) out.push(compactor.push(input.slice(at, at + size)));
  out.push(compactor.end());
  return typeof input === "string" ? out.join("") : Buffer.concat(out);
}

for (const { name, api } of engines) {
  describe(`${name} build`, () => {
    it("gives the table's results every way, with every kernel", () => {
      const { kernels } = api.info();
      for (const kernel of ["auto", ...kernels]) {
        for (const [way, run] of ways) {
          for (const [input, want] of cases) {
            const got = run(api, input, { kernel });
            assert.ok(got === want, `${way}, ${kernel}: ${JSON.stringify(input.slice(0, 40))}`);
          }
        }
      }
    });

    it("makes the page-keeping conversion with keepPage true, every way, with every kernel", async () => {
      for (const kernel of ["auto", ...api.info().kernels]) {
        for (const [way, run] of [...ways, ...streamWays]) {
          for (const [input, kept, compacted] of pages) {
            for (const keepPage of [true, false]) {
              const got = await run(api, input, { kernel, keepPage });
              assert.equal(got, keepPage ? kept : compacted, `${way}, ${kernel}, keepPage ${keepPage}: ${JSON.stringify(input)}`);
            }
          }
        }
      }
    });

    it("takes pieces of every size, splitting characters and surrogate pairs", () => {
      const text = "  <p>\u00e9\ud83d\ude00\u20ac</p>\r\n\t<!-- \ud83d\ude00 -->\n  x\n";
      const want = api.compact(text);
      const bytes = encode(text);
      for (let size = 1; size <= bytes.length; size++) {
        assert.equal(inPieces(api, text, size), want, `string pieces of ${size}`);
        assert.equal(decode(inPieces(api, bytes, size)), want, `byte pieces of ${size}`);
      }
    });

    it("says what it is", () => {
      const info = api.info();
      assert.equal(info.version, "0.1.0");
      assert.equal(info.kernel, info.kernels[0]);
      assert.ok(info.kernels.includes("portable"));
      assert.equal(new api.Compactor().kernel, info.kernel);
      assert.equal(new api.Compactor({ kernel: "portable" }).kernel, "portable");
    });

    it("returns a new array for bytes, leaving the input alone", () => {
      const input = encode("  <p>a</p>\n");
      const out = api.compact(input);
      assert.ok(out instanceof Uint8Array);
      assert.equal(decode(out), "<p>a</p>");
      assert.equal(decode(input), "  <p>a</p>\n");
      assert.notEqual(out.buffer, input.buffer);
    });

    it("gives a short result of a long input memory of its own size", () => {
      const out = api.compact(encode(`<!--${"x".repeat(1 << 20)}-->ab\n`));
      assert.equal(decode(out), "ab");
      assert.ok(out.buffer.byteLength < 1024, `${out.buffer.byteLength} bytes held for 2`);
    });

    it("refuses wrong arguments with a TypeError or RangeError", () => {
      const wrong = [
        [() => api.compact(), TypeError, "ERR_INVALID_ARG_TYPE"],
        [() => api.compact(42), TypeError, "ERR_INVALID_ARG_TYPE"],
        [() => api.compact(null), TypeError, "ERR_INVALID_ARG_TYPE"],
        [() => api.compact({ length: 3 }), TypeError, "ERR_INVALID_ARG_TYPE"],
        [() => api.compact([60, 112]), TypeError, "ERR_INVALID_ARG_TYPE"],
        [() => api.compact("x", "auto"), TypeError, "ERR_INVALID_ARG_TYPE"],
        [() => api.compact("x", { kernel: "sse9" }), RangeError, "ERR_INVALID_ARG_VALUE"],
        [() => new api.Compactor({ kernel: 3 }), RangeError, "ERR_INVALID_ARG_VALUE"],
        [() => api.compact("x", { keepPage: "yes" }), TypeError, "ERR_INVALID_ARG_TYPE"],
        [() => api.compact(encode("x"), { keepPage: 1 }), TypeError, "ERR_INVALID_ARG_TYPE"],
        [() => new api.Compactor({ keepPage: {} }), TypeError, "ERR_INVALID_ARG_TYPE"],
        [() => api.compactStream({ keepPage: "false" }), TypeError, "ERR_INVALID_ARG_TYPE"],
        [() => new api.Compactor().push(7), TypeError, "ERR_INVALID_ARG_TYPE"],
        [() => new api.Compactor().push(), TypeError, "ERR_INVALID_ARG_TYPE"],
      ];
      for (const [call, type, code] of wrong) {
        assert.throws(call, (error) => error instanceof type && error.code === code, call.toString());
      }
      assert.throws(() => api.compact("x", { keepPage: "yes" }), {
        message: "options.keepPage must be a boolean; got type string",
      });
    });

    it("knows the kernels the library names, as the TypeScript type lists them", () => {
      const types = readFileSync(new URL("../lib/web.d.mts", import.meta.url), "utf8");
      const listed = [...types.match(/export type Kernel = ([^;]*);/)[1].matchAll(/"(\w+)"/g)].map((m) => m[1]);
      assert.throws(
        () => api.compact("x", { kernel: "sse9" }),
        (error) => error.message === `options.kernel must be one of ${listed.join(", ")}; got sse9`,
      );
      for (const kernel of listed) {
        try {
          assert.equal(api.compact(" x\n", { kernel }), "x");
        } catch (error) {
          assert.equal(error.code, "VORLAMINT_KERNEL_UNAVAILABLE", kernel);
        }
      }
    });

    it("refuses a kernel this processor lacks, with the library's status", () => {
      const missing = ["avx2", "avx512", "neon", "simd128"].find((k) => !api.info().kernels.includes(k));
      assert.throws(() => api.compact("x", { kernel: missing }), {
        code: "VORLAMINT_KERNEL_UNAVAILABLE",
        message: "the kernel asked for is not available",
      });
    });

    it("keeps a compactor to one kind of piece, and ends it once", () => {
      const strings = new api.Compactor();
      const first = strings.push(" a\n");
      assert.throws(() => strings.push(encode("b")), { name: "TypeError", code: "ERR_INVALID_ARG_TYPE" });
      assert.equal(first + strings.end(), "a");
      const bytes = new api.Compactor();
      const start = bytes.push(encode("<p>"));
      assert.throws(() => bytes.push("b"), TypeError);
      assert.equal(decode(start) + decode(bytes.end()), "<p>");
      // The library's words, the same in every build.
      const ended = { code: "VORLAMINT_BAD_SEQUENCE", message: "the stream has ended or began another way" };
      assert.throws(() => bytes.end(), ended);
      assert.throws(() => bytes.push(encode("x")), ended);
      assert.ok(new api.Compactor().end() instanceof Uint8Array);
    });

    it("compacts a web stream of strings and of bytes", async () => {
      const pieces = ["  <p>", "a</p>\n  <!", "-- c -->\n", "  b\n"];
      const text = await new Response(
        ReadableStream.from(pieces).pipeThrough(api.compactStream()).pipeThrough(new TextEncoderStream()),
      ).text();
      assert.equal(text, "<p>a</p>b");
      const bytes = await new Response(ReadableStream.from(pieces.map(encode)).pipeThrough(api.compactStream())).text();
      assert.equal(bytes, "<p>a</p>b");
    });

    it("needs no init, and init does nothing", async () => {
      await api.init();
      api.initSync();
      assert.equal(api.compact(" a"), " a");
    });
  });
}

// The addon trusts the JavaScript layer to check its arguments; called
// directly with anything else, it throws, and never faults.
describe("the addon", { skip: !prebuilt && "no prebuilt addon for this platform" }, () => {
  const addon = createRequire(import.meta.url)(`../prebuilds/${process.platform}-${process.arch}/vorlamint.node`);
  const bytes = new Uint8Array([32, 120]);
  const kernel = Object.getOwnPropertyDescriptor(addon.Stream.prototype, "kernel").get;

  it("refuses what the JavaScript layer never passes with VORLAMINT_BAD_ARGUMENT", () => {
    const wrong = [
      () => addon.compact(),
      () => addon.compact("x", "auto", false),
      () => addon.compact(new Uint16Array(2), "auto", false),
      () => addon.compact(new DataView(new ArrayBuffer(2)), "auto", false),
      () => addon.compact(bytes, 7),
      () => addon.compact(bytes, "sse9"),
      () => addon.compact(bytes, "x".repeat(100)),
      () => addon.compactString(bytes, "auto", false),
      () => addon.compactString("x"),
      () => new addon.Stream(),
      () => new addon.Stream("none"),
      () => addon.Stream("auto", false),
      () => new addon.Stream("auto", false).push("x"),
      () => new addon.Stream("auto", false).push(),
      () => addon.compactFiles("in.htm", "auto", false),
      () => addon.compactFiles([], null),
      () => addon.compactFiles(["in.htm"], "auto", false),
      () => addon.compactFiles([[42, null]], "auto", false),
      () => addon.compactFiles([["in.htm"]], "auto", false),
      () => addon.compactFiles([["in.htm", 7]], "auto", false),
      () => addon.compactFiles([["in\0.htm", null]], "auto", false),
      () => addon.compactFiles([["in.htm", "out\0.htm"]], "auto", false),
      () => addon.compact(bytes, "auto"),
      () => addon.compact(bytes, "auto", 1),
      () => addon.compactString("x", "auto", "true"),
      () => new addon.Stream("auto"),
      () => new addon.Stream("auto", null),
      () => addon.compactFiles([], "auto"),
      () => addon.compactFiles([], "auto", 0),
    ];
    const refused = { name: "Error", code: "VORLAMINT_BAD_ARGUMENT", message: "invalid argument" };
    for (const call of wrong) assert.throws(call, refused, call.toString());
    // The engine refuses these before the addon sees them; the addon would.
    for (const call of [
      () => addon.Stream.prototype.push.call({}, bytes),
      () => addon.Stream.prototype.end.call(null),
      () => kernel.call(5),
    ]) {
      assert.throws(call, Error, call.toString());
    }
  });

  it("lets an error thrown while it reads an argument through", () => {
    const thrown = new Error("from a getter");
    const pair = ["in.htm", null];
    Object.defineProperty(pair, 0, {
      get() {
        throw thrown;
      },
    });
    assert.throws(() => addon.compactFiles([pair], "auto", false), (error) => error === thrown);
  });
});

describe("vorlamint/node's Transform", () => {
  const { compactTransform } = createRequire(import.meta.url)("../lib/stream.cjs");

  it("makes the page-keeping conversion with keepPage true", async () => {
    for (const [input, kept, compacted] of pages) {
      for (const keepPage of [true, false]) {
        const bytes = encode(input);
        const pieces = [];
        for (let at = 0; at < bytes.length; at += 3) pieces.push(Buffer.from(bytes.subarray(at, at + 3)));
        const out = [];
        await pipeline(Readable.from(pieces), compactTransform({ keepPage }), async (results) => {
          for await (const piece of results) out.push(piece);
        });
        assert.equal(decode(Buffer.concat(out)), keepPage ? kept : compacted, `keepPage ${keepPage}: ${JSON.stringify(input)}`);
      }
    }
  });

  it("refuses a keepPage that is no boolean", () => {
    assert.throws(() => compactTransform({ keepPage: "yes" }), { name: "TypeError", code: "ERR_INVALID_ARG_TYPE" });
  });
});

describe("the main entry point", () => {
  it("loads the addon where a prebuilt binary fits, else the WebAssembly build", () => {
    assert.equal(main.info().backend, prebuilt ? "native" : "wasm");
    assert.equal(wasm.info().backend, "wasm");
  });

  it("runs the WebAssembly build with SIMD128 and the portable kernel", () => {
    assert.deepEqual(wasm.info().kernels, ["simd128", "portable"]);
  });
});
