// Types of the package's calls in Node: those of every host (web.d.mts) and
// the file calls, which work only where the native addon loads (see
// info().backend); elsewhere they reject with code "VORLAMINT_NO_FILE_CALLS".
import type { Options } from "./web.mjs";

export * from "./web.mjs";

/**
 * Node, with the native addon: compacts the file input into output (input
 * itself when output is missing), off the main thread, with the command
 * line's guarantees: the output holds its complete old or complete new
 * content at every moment. Rejects with a VorlamintError.
 */
export function compactFile(input: string | URL, output?: string | URL | null, options?: Options): Promise<void>;

export interface FileResult {
  input: string;
  output: string | null;
  /** "VORLAMINT_OK", or the status name of what failed. */
  code: string;
  /** Where it failed: what compactFile's error would say, and its errno, syscall and kept where it has them. */
  message?: string;
  errno?: number;
  syscall?: "open" | "read" | "write";
  kept?: string;
}
/**
 * Node, with the native addon: compacts many files in one go, each as
 * compactFile would; an entry is a path (compacted in place) or
 * [input, output].
 */
export function compactFiles(
  entries: Iterable<string | URL | [string | URL, (string | URL | null)?]>,
  options?: Options,
): Promise<FileResult[]>;
