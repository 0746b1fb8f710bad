// The package as users get it: packed, installed from its tarball into an
// empty project without the network, and used from ES modules, CommonJS
// and TypeScript.
import assert from "node:assert/strict";
import { execFileSync, spawn, spawnSync } from "node:child_process";
import { mkdtempSync, renameSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { createRequire } from "node:module";
import { createServer } from "node:net";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { after, before, describe, it } from "node:test";

import { pages } from "./pages.mjs";

const here = fileURLToPath(new URL("..", import.meta.url));
const run = (command, args, cwd, env) =>
  execFileSync(command, args, { cwd, encoding: "utf8", env: { ...process.env, ...env } });
const tool = (name) => join(here, "node_modules", ".bin", name);

// A page with characters of every UTF-8 length, and what it compacts to.
const page = "<html>\r\n  <body>\n\t<!-- \u00e9 -->\n    <h1>\u00e9t\u00e9 \u20ac \ud83d\ude00</h1>\n  </body>\n";
const compacted = "<html><body><h1>\u00e9t\u00e9 \u20ac \ud83d\ude00</h1></body>";
// A page the page-keeping conversion gives otherwise, and what it gives.
const [[keptPage, kept]] = pages;

function freePort() {
  return new Promise((resolve) => {
    const server = createServer().listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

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
      "lib/web.d.cts",
      "lib/web.d.mts",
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

  it("works in Deno, which loads the module itself as the package is imported", () => {
    writeFileSync(
      join(project, "deno.mjs"),
      `import { compact, compactStream, info } from "vorlamint";
       const page = ${JSON.stringify(page)};
       const streamed = await new Response(new Response(page).body.pipeThrough(compactStream())).text();
       const kept = compact(${JSON.stringify(keptPage)}, { keepPage: true });
       console.log(JSON.stringify([info().backend, compact(page), streamed, kept]));`,
    );
    const printed = run(tool("deno"), ["run", "--allow-read", "deno.mjs"], project, {
      DENO_DIR: join(project, ".deno"),
      DENO_NO_UPDATE_CHECK: "1",
      NO_COLOR: "1",
    });
    assert.deepEqual(JSON.parse(printed), ["wasm", compacted, compacted, kept]);
  });

  it("works in an edge worker (workerd), the module imported as its bundlers import it", async () => {
    const modules = ["lib/workerd.mjs", "lib/web.mjs", "lib/core.mjs", "lib/wasm.mjs"];
    writeFileSync(
      join(project, "worker.mjs"),
      `import { compact, compactStream, info } from "./node_modules/vorlamint/lib/workerd.mjs";
       export default {
         async fetch(request) {
           const page = await request.text();
           const streamed = await new Response(new Response(page).body.pipeThrough(compactStream())).text();
           const kept = compact(${JSON.stringify(keptPage)}, { keepPage: true });
           return Response.json([info().backend, compact(page), streamed, kept]);
         },
       };`,
    );
    const port = await freePort();
    const module = (name) => `(name = "node_modules/vorlamint/${name}", esModule = embed "node_modules/vorlamint/${name}")`;
    writeFileSync(
      join(project, "worker.capnp"),
      `using Workerd = import "/workerd/workerd.capnp";
       const config :Workerd.Config = (
         services = [(name = "main", worker = .worker)],
         sockets = [(name = "http", address = "127.0.0.1:${port}", http = (), service = "main")],
       );
       const worker :Workerd.Worker = (
         modules = [
           (name = "worker.mjs", esModule = embed "worker.mjs"),
           ${modules.map(module).join(",\n")},
           (name = "node_modules/vorlamint/vorlamint.wasm", wasm = embed "node_modules/vorlamint/vorlamint.wasm"),
         ],
         compatibilityDate = "2024-09-23",
       );`,
    );
    // The program itself: the package's command starts it as a child, which
    // would outlive a kill.
    const workerd = createRequire(import.meta.url)("workerd").default;
    const server = spawn(workerd, ["serve", "worker.capnp"], { cwd: project, stdio: ["ignore", "ignore", "pipe"] });
    let errors = "";
    server.stderr.on("data", (data) => (errors += data));
    try {
      let answer;
      for (let tries = 0; answer === undefined && tries < 100 && server.exitCode === null; tries++) {
        answer = await fetch(`http://127.0.0.1:${port}/`, { method: "POST", body: page }).then(
          (response) => response.json(),
          () => new Promise((resolve) => setTimeout(resolve, 200)),
        );
      }
      assert.deepEqual(answer, ["wasm", compacted, compacted, kept], errors);
    } finally {
      server.kill();
    }
  });

  it("type-checks from TypeScript, as ES module and as CommonJS, each entry point typed with what it exports", () => {
    writeFileSync(
      join(project, "use.mts"),
      `import { compact, Compactor, compactFile, compactStream, type Options } from "vorlamint";
       import { compactTransform } from "vorlamint/node";
       const options: Options = { kernel: "portable", keepPage: true };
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
    // Each entry point's types name what it exports, no more and no less:
    // a name typed but missing would fail only as the program runs.
    const entries = ["vorlamint", "vorlamint/node", "vorlamint/wasm"];
    const exported = JSON.parse(
      run(
        process.execPath,
        [
          "--input-type=module",
          "-e",
          `import { createRequire } from "node:module";
           const require = createRequire(process.cwd() + "/");
           const entries = ${JSON.stringify(entries)};
           const names = (all) => Object.keys(all).sort();
           console.log(JSON.stringify({
             mts: await Promise.all(entries.map(async (entry) => names(await import(entry)))),
             cts: entries.map((entry) => names(require(entry))),
           }));`,
        ],
        project,
      ),
    );
    const sameNames = (kind, imports) =>
      `type Same<A, B> = [A] extends [B] ? ([B] extends [A] ? true : false) : false;
       ${entries.map((entry, i) => imports(entry, i)).join("\n")}
       ${exported[kind].map((names, i) => `const same${i}: Same<keyof typeof entry${i}, ${names.map((n) => JSON.stringify(n)).join(" | ")}> = true;`).join("\n")}
       export {};`;
    writeFileSync(join(project, "exports.mts"), sameNames("mts", (entry, i) => `import * as entry${i} from "${entry}";`));
    writeFileSync(join(project, "exports.cts"), sameNames("cts", (entry, i) => `import entry${i} = require("${entry}");`));
    writeFileSync(
      join(project, "tsconfig.json"),
      JSON.stringify({
        compilerOptions: { module: "node16", moduleResolution: "node16", strict: true, noEmit: true, target: "es2022", types: ["node"], typeRoots: [join(here, "node_modules", "@types")] },
        files: ["use.mts", "use.cts", "exports.mts", "exports.cts"],
      }),
    );
    const tsc = spawnSync(process.execPath, [join(here, "node_modules", "typescript", "bin", "tsc"), "-p", project], {
      cwd: project,
      encoding: "utf8",
    });
    assert.equal(tsc.status, 0, tsc.stdout + tsc.stderr);
  });
});
