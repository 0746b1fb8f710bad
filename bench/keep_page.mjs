// The peers of bench/keep_page.sh, each with the options a user wanting
// safe, page-keeping minification would give it (the `peers` table below):
//
//   node bench/keep_page.mjs options          a line per peer: name, options
//   node bench/keep_page.mjs speed PAGE       a line per way: name, MB/s
//   node bench/keep_page.mjs tree PEER DIR    compacts every .html under DIR
//                                             in place; prints the pages the
//                                             peer refused (left as they were)
//
// Speed: the Node packages in this process, the page in memory (a Buffer
// for @minify-html/node, a string for html-minifier-terser, awaited); minify
// as its command on files, one run over 100 copies of the page
// (GOMAXPROCS=1: one core, as the others have) and one run per page. Rounds
// taking turns, each turn repeating its way for 200 ms after a full
// collection; the median of 11 rounds, in MB/s (10^6 bytes) of input.
// The packages come from bench/node (npm ci there, pinned by its lock file).
import { spawnSync } from "node:child_process";
import { copyFileSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { readdir } from "node:fs/promises";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { setImmediate as turn } from "node:timers/promises";
import { setFlagsFromString } from "node:v8";
import { runInNewContext } from "node:vm";
import { fileURLToPath } from "node:url";

const root = fileURLToPath(new URL("..", import.meta.url));
const require = createRequire(join(root, "bench/node/package.json"));
const minifyHtml = require("@minify-html/node");
const terser = require("html-minifier-terser");

// @minify-html/node's defaults: output the HTML standard allows (the
// allow_* options and minify_doctype off), CSS and JavaScript left alone;
// comments go and optional tags and quotes are omitted, which a parser
// reads back the same. html-minifier-terser: whitespace and comments only
// (conditional comments stay), everything else off as by default. minify:
// its defaults (the only command-line way; embedded CSS and JavaScript are
// minified too, which no option turns off), conditional comments kept.
const minifyHtmlOptions = {};
const terserOptions = { collapseWhitespace: true, removeComments: true };
const minifyFlags = ["--html-keep-conditional-comments"];
const peers = {
  minify: { options: `minify ${minifyFlags.join(" ")}`, tree: minifyTree },
  "@minify-html/node": {
    options: `minify(buffer, ${JSON.stringify(minifyHtmlOptions)})`,
    page: (buffer) => minifyHtml.minify(buffer, minifyHtmlOptions),
  },
  "html-minifier-terser": {
    options: `await minify(string, ${JSON.stringify(terserOptions)})`,
    page: async (buffer) => Buffer.from(await terser.minify(buffer.toString(), terserOptions)),
  },
};

const rounds = 11;
const turnLength = 200; // ms
const copies = 100;

setFlagsFromString("--expose-gc");
const gc = runInNewContext("gc");

function runMinify(args, cwd) {
  const run = spawnSync("minify", args, { cwd, env: { ...process.env, GOMAXPROCS: "1" }, stdio: ["ignore", "ignore", "inherit"] });
  if (run.error || run.status !== 0) throw new Error(`minify ${args.join(" ")} failed`);
}

function minifyTree(dir) {
  // In place only this way: given a folder, it writes under the output a
  // folder of that folder's name.
  runMinify(["-r", "--match", "\\.html$", ...minifyFlags, "-o", "./", "."], dir);
  return 0;
}

// The ways to time, each with a pass (`async` where it gives a promise)
// and the bytes of input a pass takes.
function ways(page, scratch) {
  const copiesDir = join(scratch, "copies");
  mkdirSync(copiesDir);
  mkdirSync(join(scratch, "out"));
  writeFileSync(join(scratch, "page.html"), page);
  for (let i = 0; i < copies; i++) copyFileSync(join(scratch, "page.html"), join(copiesDir, `page${i}.html`));
  return {
    "@minify-html/node": { bytes: page.length, run: () => minifyHtml.minify(page, minifyHtmlOptions) },
    "html-minifier-terser": { bytes: page.length, async: true, run: () => terser.minify(page.toString(), terserOptions) },
    [`minify, ${copies} copies in one run`]: {
      bytes: copies * page.length,
      run: () => runMinify(["-r", ...minifyFlags, "-o", join(scratch, "out") + "/", copiesDir + "/"]),
    },
    "minify, one run per page": {
      bytes: page.length,
      run: () => runMinify([...minifyFlags, "-o", join(scratch, "one.html"), join(scratch, "page.html")]),
    },
  };
}

// MB/s over one turn: passes until the turn is over.
async function timeTurn(way) {
  await turn();
  gc();
  const start = performance.now();
  let bytes = 0;
  let elapsed;
  do {
    if (way.async) await way.run();
    else way.run();
    bytes += way.bytes;
    elapsed = performance.now() - start;
  } while (elapsed < turnLength);
  return bytes / elapsed / 1e3;
}

const median = (values) => [...values].sort((a, b) => a - b)[values.length >> 1];

async function speed(file) {
  const scratch = mkdtempSync(join(tmpdir(), "keep-page-bench-"));
  try {
    const all = ways(readFileSync(file), scratch);
    const names = Object.keys(all);
    const speeds = Object.fromEntries(names.map((name) => [name, []]));
    for (const name of names) await all[name].run(); // a first pass, untimed
    for (let round = 0; round < rounds; round++) {
      for (let i = 0; i < names.length; i++) {
        const name = names[(i + round) % names.length];
        speeds[name].push(await timeTurn(all[name]));
      }
    }
    for (const name of names) console.log(`${name}\t${median(speeds[name]).toFixed(1)}`);
  } finally {
    rmSync(scratch, { recursive: true, force: true });
  }
}

// Compacts each page of the tree in place; returns how many were refused.
async function pageTree(peer, dir) {
  let refused = 0;
  const names = (await readdir(dir, { recursive: true })).filter((name) => name.endsWith(".html"));
  for (const name of names) {
    const file = join(dir, name);
    if (!statSync(file).isFile()) continue;
    try {
      writeFileSync(file, await peer.page(readFileSync(file)));
    } catch (error) {
      refused += 1;
      console.error(`${file}: ${error.message.split("\n")[0]}`);
    }
  }
  return refused;
}

const [command, ...args] = process.argv.slice(2);
if (command === "options") {
  for (const [name, peer] of Object.entries(peers)) console.log(`${name}\t${peer.options}`);
} else if (command === "speed" && args.length === 1) {
  await speed(args[0]);
} else if (command === "tree" && args.length === 2 && peers[args[0]]) {
  const peer = peers[args[0]];
  console.log(peer.tree ? peer.tree(args[1]) : await pageTree(peer, args[1]));
} else {
  console.error("usage: node bench/keep_page.mjs options | speed PAGE | tree PEER DIR");
  process.exit(2);
}
