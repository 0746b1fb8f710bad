// The package's calls, the same over either engine: the native addon
// (src/addon.c) or the WebAssembly module (wasm.mjs). An engine offers
//   backend                                         "native" or "wasm"
//   version, kernels                                the library's version, its kernels
//   kernelNames                                     "auto" and every kernel's name
//   compact(bytes, kernel, keepPage) -> bytes       one shot
//   compactString(text, kernel, keepPage) -> text   one shot, UTF-8 inside
//   new Stream(kernel, keepPage)                    push(bytes) -> bytes, end() -> bytes
// and throws Errors whose code is the library's status name. Every
// argument is checked here, before an engine sees it: the engines take the
// types above (bytes as a Uint8Array), a kernel from kernelNames and
// keepPage a boolean, which chooses the page-keeping conversion.

function describe(value) {
  if (value === null) return "null";
  if (typeof value === "object") return `an instance of ${value.constructor?.name ?? "Object"}`;
  return `type ${typeof value}`;
}

export function invalidType(what, expected, value) {
  const error = new TypeError(`${what} must be ${expected}; got ${describe(value)}`);
  error.code = "ERR_INVALID_ARG_TYPE";
  return error;
}

export function invalidValue(message) {
  const error = new RangeError(message);
  error.code = "ERR_INVALID_ARG_VALUE";
  return error;
}

// The bytes of a Uint8Array, any other view or an ArrayBuffer, without a
// copy; null for anything else.
export function bytesOf(value) {
  if (value instanceof Uint8Array) return value;
  if (ArrayBuffer.isView(value)) return new Uint8Array(value.buffer, value.byteOffset, value.byteLength);
  if (value instanceof ArrayBuffer) return new Uint8Array(value);
  return null;
}

// What an options object asks for: { kernel, keepPage }, the kernel "auto"
// unless it names one of kernelNames (the engine's list, the library's
// names), keepPage a boolean, false where missing.
export function optionsOf(options, kernelNames) {
  if (options === undefined || options === null) return { kernel: "auto", keepPage: false };
  if (typeof options !== "object") throw invalidType("options", "an object", options);
  const kernel = options.kernel ?? "auto";
  if (!kernelNames.includes(kernel)) {
    throw invalidValue(`options.kernel must be one of ${kernelNames.join(", ")}; got ${String(kernel)}`);
  }
  const keepPage = options.keepPage ?? false;
  if (typeof keepPage !== "boolean") throw invalidType("options.keepPage", "a boolean", keepPage);
  return { kernel, keepPage };
}

const encoder = new TextEncoder();

// Builds the calls over engine(), which gives the engine or throws where
// there is none yet.
export function makeApi(engine) {
  function compact(input, options) {
    const { kernel, keepPage } = optionsOf(options, engine().kernelNames);
    if (typeof input === "string") return engine().compactString(input, kernel, keepPage);
    const bytes = bytesOf(input);
    if (bytes === null) throw invalidType("input", "a string, a Uint8Array or an ArrayBuffer", input);
    return engine().compact(bytes, kernel, keepPage);
  }

  // Compacts a text given in pieces. What push and end return is what is
  // ready: strings where the pieces are strings, Uint8Arrays where they are
  // bytes. The first piece decides; mixing the two is a TypeError.
  class Compactor {
    #stream;
    #text = undefined; // unknown until the first piece
    #decoder = null;
    #pending = ""; // a high surrogate whose pair may start the next piece

    constructor(options) {
      const { kernel, keepPage } = optionsOf(options, engine().kernelNames);
      this.#stream = new (engine().Stream)(kernel, keepPage);
    }

    get kernel() {
      return this.#stream.kernel;
    }

    push(chunk) {
      const text = typeof chunk === "string";
      const bytes = text ? null : bytesOf(chunk);
      if (!text && bytes === null) throw invalidType("chunk", "a string, a Uint8Array or an ArrayBuffer", chunk);
      if (this.#text === undefined) {
        this.#text = text;
        // A byte order mark is text like any other: it is kept.
        if (text) this.#decoder = new TextDecoder("utf-8", { ignoreBOM: true });
      } else if (this.#text !== text) {
        throw invalidType("chunk", this.#text ? "a string, as the pieces before" : "bytes, as the pieces before", chunk);
      }
      if (!text) return this.#stream.push(bytes);
      let piece = this.#pending + chunk;
      this.#pending = "";
      const last = piece.charCodeAt(piece.length - 1);
      if (last >= 0xd800 && last <= 0xdbff) {
        this.#pending = piece.slice(-1);
        piece = piece.slice(0, -1);
      }
      return this.#decoder.decode(this.#stream.push(encoder.encode(piece)), { stream: true });
    }

    end() {
      if (!this.#text) return this.#stream.end();
      const rest = this.#pending ? this.#stream.push(encoder.encode(this.#pending)) : new Uint8Array(0);
      this.#pending = "";
      return this.#decoder.decode(rest, { stream: true }) + this.#decoder.decode(this.#stream.end());
    }
  }

  // A web TransformStream of strings or bytes (as Compactor takes them).
  function compactStream(options) {
    const compactor = new Compactor(options);
    return new TransformStream({
      transform(chunk, controller) {
        const out = compactor.push(chunk);
        if (out.length) controller.enqueue(out);
      },
      flush(controller) {
        const out = compactor.end();
        if (out.length) controller.enqueue(out);
      },
    });
  }

  function info() {
    const { backend, version, kernels } = engine();
    return { backend, version, kernel: kernels[0], kernels: [...kernels] };
  }

  return { compact, Compactor, compactStream, info };
}
