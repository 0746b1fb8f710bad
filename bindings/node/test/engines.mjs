// The package's two builds, each through its Node entry point, and the
// command line the tests compare with.
import { existsSync } from "node:fs";
import { createRequire } from "node:module";
import { join } from "node:path";
import { fileURLToPath } from "node:url";

const require = createRequire(import.meta.url);
const root = fileURLToPath(new URL("..", import.meta.url));

const main = require("../lib/node.cjs");
const wasm = require("../lib/wasm-entry.cjs");

// Where a prebuilt addon for this machine is in the package, the main entry
// must have loaded it.
const prebuilt = existsSync(join(root, "prebuilds", `${process.platform}-${process.arch}`, "vorlamint.node"));

export const engines = [
  ...(prebuilt ? [{ name: "native", api: main }] : []),
  { name: "wasm", api: wasm },
];
export { main, prebuilt, wasm };

// The folder of the command line's build: VORLAMINT_BIN, else the release
// build of the repository.
export const bin = process.env.VORLAMINT_BIN ?? join(root, "..", "..", "build", "release");
