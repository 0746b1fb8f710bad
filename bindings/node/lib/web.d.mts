// Types of the calls every build offers on every host: what web.mjs (browsers,
// Deno, edge workers) and "vorlamint/wasm" export. Node's main entry point
// adds the file calls (index.d.mts).

/**
 * A kernel: the instruction set the conversion's inner loops use. The names
 * follow the library's registry of kernels (vorlamint_kernel_name), which
 * the package checks options against at run time; a kernel added there is
 * added here by hand (test/api.test.mjs compares the two).
 */
export type Kernel = "auto" | "portable" | "avx2" | "avx512" | "neon" | "simd128";

export interface Options {
  /** Forces a kernel, for tests and for tracking down a fault; every kernel gives the same bytes. */
  kernel?: Kernel;
  /**
   * true: the page-keeping conversion, which compacts an HTML page without
   * changing what a browser shows. Comments go (conditional ones stay);
   * each run of whitespace becomes one space, or nothing where a browser
   * would not show it; the whitespace inside tags becomes single spaces;
   * attribute values, pre, textarea, script and style stay as they are.
   * Bytes are taken as they stand (a carriage return is whitespace, Ctrl-Z
   * an ordinary byte), and a page that starts with a UTF-16 byte order
   * mark passes unchanged. false or missing: the command line's conversion.
   */
  keepPage?: boolean;
}

/** Bytes the calls take: a Uint8Array (or Buffer), any other view of an ArrayBuffer, or the ArrayBuffer. */
export type Bytes = ArrayBufferView | ArrayBuffer;

/** An Error whose code is the library's status name, such as "VORLAMINT_NO_MEMORY". */
export interface VorlamintError extends Error {
  code: string;
  /** For the file calls: the path that failed. */
  path?: string;
  /** For the file calls, where the system gave a reason: its error number, negative as in Node's own errors (-2 for ENOENT). */
  errno?: number;
  /** For the file calls, where an open, a read or a write failed: which. */
  syscall?: "open" | "read" | "write";
  /** Where writing into an output failed midway: the file that holds the complete result. */
  kept?: string;
}

/**
 * Compacts a whole text: strips the indentation of each line, deletes every
 * <!-- ... --> comment and every line break (with options.keepPage, keeps
 * what a browser shows instead). A string gives a string (its UTF-8 is
 * compacted; a lone surrogate becomes U+FFFD), bytes give a new Uint8Array.
 */
export function compact(input: string, options?: Options): string;
export function compact(input: Bytes, options?: Options): Uint8Array;

/**
 * Compacts a text given in pieces. push() and end() return what is ready:
 * strings where the pieces are strings, Uint8Arrays where they are bytes.
 */
export class Compactor {
  constructor(options?: Options);
  /** The kernel this compactor converts with. */
  readonly kernel: Kernel;
  push(chunk: string): string;
  push(chunk: Bytes): Uint8Array;
  /** Ends the text and returns the rest of the result. Any call after it throws (code "VORLAMINT_BAD_SEQUENCE"). */
  end(): string | Uint8Array;
}

/** A web TransformStream of strings or bytes. */
export function compactStream(options?: Options): TransformStream<string, string> & TransformStream<Bytes, Uint8Array>;

export interface Info {
  /** "native" for the addon, "wasm" for the WebAssembly module. */
  backend: "native" | "wasm";
  /** The library's version. */
  version: string;
  /** The kernel "auto" stands for here. */
  kernel: Kernel;
  /** Every kernel offered here, fastest first. */
  kernels: Kernel[];
}
export function info(): Info;

/**
 * Loads the WebAssembly module where the host does not do it as the package
 * is imported (browsers): from a URL (by default the vorlamint.wasm beside
 * the package), a fetch Response, the module's bytes or a compiled module.
 * Does nothing where it is loaded already, and in Node.
 */
export function init(source?: string | URL | Response | Promise<Response> | BufferSource | WebAssembly.Module): Promise<void>;
/** Loads the WebAssembly module at once from a compiled module or its bytes. */
export function initSync(module: BufferSource | WebAssembly.Module): void;
