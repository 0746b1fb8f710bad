// Types of "vorlamint/node": the package's calls and a Node Transform.
import { Transform } from "node:stream";
import type { Options } from "./index.mjs";

export * from "./index.mjs";

/** A Node Transform: takes bytes (strings as Node streams turn them into bytes) and gives the compacted bytes. */
export class CompactTransform extends Transform {
  constructor(options?: Options);
}
export function compactTransform(options?: Options): CompactTransform;
