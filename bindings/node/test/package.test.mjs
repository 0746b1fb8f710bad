// The package as users get it: packed, installed from its tarball into an
// empty project without the network, and used from ES modules, CommonJS
// and TypeScript.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, renameSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { after, before, describe, it } from "node:test";

const here = fileURLToPath(new URL("..", import.meta.url));
const run = (command, args, cwd) => execFileSync(command, args, { cwd, encoding: "utf8" });

describe("the packed package", () => {
  let project;
  let tarball;
  let files;
  before(() => {
    project = mkdtempSync(join(tmpdir(), "vorlamint-package-"));
    const [packed] = JSON.parse(run("npm", ["pack", "--json", "--pack-destination", project], here));
    tarball = join(project, packed.filename);
    files = packed.files.map((file) => file.path).sort();
    writeFileSync(join(project, "package.json"), JSON.stringify({ name: "user", private: true }));
    run("npm", ["install", "--offline", "--no-audit", "--no-fund", tarball], project);
  });
  after(() => rmSync(project, { recursive: true, force: true }));

  it("holds the code, the types, the module and the prebuilt addons, and nothing else", () => {
    assert.deepEqual(files, [
      "LICENSE",
      "README.md",
      "lib/core.cjs",
      "lib/core.mjs",
      "lib/deno.mjs",
      "lib/index.d.cts",
      "lib/index.d.mts",
      "lib/node.cjs",
      "lib/node.mjs",
      "lib/stream.cjs",
      "lib/stream.d.cts",
      "lib/stream.d.mts",
      "lib/stream.mjs",
      "lib/wasm-entry.cjs",
      "lib/wasm-entry.mjs",
      "lib/wasm-node.cjs",
      "lib/wasm.cjs",
      "lib/wasm.mjs",
      "lib/web.mjs",
      "lib/workerd.mjs",
      "package.json",
      "prebuilds/linux-arm64/vorlamint.node",
      "prebuilds/linux-x64/vorlamint.node",
      "vorlamint.wasm",
    ]);
  });

  const uses = [
    [
      "use.mjs",
      `import { compact, info } from "vorlamint";
       import { compactTransform } from "vorlamint/node";
       import * as wasm from "vorlamint/wasm";
       console.log(JSON.stringify([compact("  <p>a</p>\\n"), info().backend, wasm.info().backend,
         typeof compactTransform]));`,
      `["<p>a</p>","native","wasm","function"]`,
    ],
    [
      "use.cjs",
      `const { compact, info } = require("vorlamint");
       const { compactTransform } = require("vorlamint/node");
       const wasm = require("vorlamint/wasm");
       console.log(JSON.stringify([compact("  <p>a</p>\\n"), info().backend, wasm.info().backend,
         typeof compactTransform]));`,
      `["<p>a</p>","native","wasm","function"]`,
    ],
    [
      "web.mjs",
      `import { compact, init } from "vorlamint/wasm";
       import { compact as webCompact, init as webInit } from "${"./node_modules/vorlamint/lib/web.mjs"}";
       import { readFile } from "node:fs/promises";
       await init();
       await webInit(await readFile(new URL("./node_modules/vorlamint/vorlamint.wasm", import.meta.url)));
       console.log(JSON.stringify([compact(" a\\n b\\n"), webCompact(" a\\n b\\n")]));`,
      `["ab","ab"]`,
    ],
  ];
  for (const [file, source, want] of uses) {
    it(`works from ${file}`, () => {
      writeFileSync(join(project, file), source);
      assert.equal(run(process.execPath, [file], project).trim(), want);
    });
  }

  it("falls back to WebAssembly where no prebuilt addon fits, without the file calls", () => {
    const prebuilds = join(project, "node_modules", "vorlamint", "prebuilds");
    renameSync(prebuilds, `${prebuilds}.away`);
    try {
      writeFileSync(
        join(project, "fallback.cjs"),
        `const v = require("vorlamint");
         v.compactFile("a.htm").catch((error) =>
           console.log(JSON.stringify([v.info().backend, v.compact(" a\\n"), error.code])));`,
      );
      assert.equal(run(process.execPath, ["fallback.cjs"], project).trim(), `["wasm","a","VORLAMINT_NO_FILE_CALLS"]`);
    } finally {
      renameSync(`${prebuilds}.away`, prebuilds);
    }
  });

  it("type-checks from TypeScript, as ES module and as CommonJS", () => {
    writeFileSync(
      join(project, "use.mts"),
      `import { compact, Compactor, compactFile, compactStream, type Options } from "vorlamint";
       import { compactTransform } from "vorlamint/node";
       const options: Options = { kernel: "portable" };
       const text: string = compact("  <p>a</p>", options);
       const bytes: Uint8Array = compact(new Uint8Array([32, 60]));
       const piece: string = new Compactor().push("x");
       const stream: TransformStream<string, string> = compactStream();
       const done: Promise<void> = compactFile("a.htm");
       compactTransform().end();
       console.log(text, bytes, piece, stream, done);`,
    );
    writeFileSync(
      join(project, "use.cts"),
      `import vorlamint = require("vorlamint");
       const text: string = vorlamint.compact("x");
       console.log(text);`,
    );
    writeFileSync(
      join(project, "tsconfig.json"),
      JSON.stringify({
        compilerOptions: { module: "node16", moduleResolution: "node16", strict: true, noEmit: true, target: "es2022", types: ["node"], typeRoots: [join(here, "node_modules", "@types")] },
        files: ["use.mts", "use.cts"],
      }),
    );
    run(process.execPath, [join(here, "node_modules", "typescript", "bin", "tsc"), "-p", project], project);
  });
});
