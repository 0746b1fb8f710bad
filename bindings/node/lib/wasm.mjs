// The engine as a WebAssembly module: the library's C interface (its
// module exports it, with malloc and free), driven through two windows of
// the module's memory allocated once. Input goes through one window and
// the result comes out through the other, a window at a time, so a call
// needs no more of the module's memory however long its input, and the
// memory grows only where the engine itself must hold more.

const window = 256 * 1024;
const kernelNumbers = { auto: 0, portable: 1, avx2: 2, avx512: 3, neon: 4, simd128: 5 };
const CONTINUE = 0;
const END = 1;

const messages = {
  VORLAMINT_NO_MEMORY: "not enough memory for the text",
  VORLAMINT_KERNEL_UNAVAILABLE: "the kernel asked for is not offered here",
  VORLAMINT_BAD_SEQUENCE: "the compactor has ended",
};

function failure(name) {
  const error = new Error(messages[name] ?? `the conversion failed (${name})`);
  error.code = name;
  return error;
}

// An engine (see core.mjs) over an instance of the module.
export function wasmEngine(instance) {
  const x = instance.exports;
  x._initialize?.();
  const memory = x.memory;
  const input = x.malloc(window);
  const output = x.malloc(window);
  // in buffer, out buffer (3 words each), waiting, then the options
  const words = x.malloc(64);
  const inStruct = words;
  const outStruct = words + 12;
  const waiting = words + 24;
  const options = words + 28;
  if (!input || !output || !words) throw failure("VORLAMINT_NO_MEMORY");
  x.vorlamint_options_init(options);

  let heap = new Uint8Array(memory.buffer);
  let view = new DataView(memory.buffer);
  // The views, made again where the memory has grown since.
  function bytes() {
    if (heap.buffer !== memory.buffer) {
      heap = new Uint8Array(memory.buffer);
      view = new DataView(memory.buffer);
    }
    return heap;
  }
  function word(at) {
    bytes();
    return view.getUint32(at, true);
  }
  function setWords(at, a, b, c) {
    bytes();
    view.setUint32(at, a, true);
    view.setUint32(at + 4, b, true);
    view.setUint32(at + 8, c, true);
  }
  function cString(at) {
    const all = bytes();
    let end = at;
    while (all[end]) end++;
    return new TextDecoder().decode(all.subarray(at, end));
  }
  function check(status) {
    if (status !== 0) throw failure(cString(x.vorlamint_status_name(status)));
  }

  const kernels = [];
  {
    const count = x.vorlamint_supported_kernels(0, 0);
    const list = x.malloc(4 * count);
    x.vorlamint_supported_kernels(list, count);
    for (let i = 0; i < count; i++) kernels.push(cString(x.vorlamint_kernel_name(word(list + 4 * i))));
    x.free(list);
  }

  function create(kernel) {
    bytes();
    view.setUint32(options + 16, kernelNumbers[kernel], true);
    check(x.vorlamint_stream_create(options, waiting));
    return word(waiting);
  }

  // Runs a text through a stream: fill(window) puts the next input into the
  // window (at most its size) and returns how many bytes it put there, and
  // done() says whether that was the last; take(start, size) is handed each
  // piece of result, which must be read before the next call.
  function run(stream, fill, done, directive, take) {
    do {
      const size = fill(bytes().subarray(input, input + window));
      const last = done();
      setWords(inStruct, input, size, 0);
      for (;;) {
        setWords(outStruct, output, window, 0);
        check(x.vorlamint_stream_compact(stream, outStruct, inStruct, last ? directive : CONTINUE, waiting));
        const made = word(outStruct + 8);
        if (made) take(output, made);
        if (word(inStruct + 8) === size && word(waiting) === 0) break;
      }
    } while (!done());
  }

  function bytesFrom(source) {
    let offset = 0;
    return [
      (into) => {
        const size = Math.min(window, source.length - offset);
        into.set(source.subarray(offset, offset + size));
        offset += size;
        return size;
      },
      () => offset === source.length,
    ];
  }

  // Pieces of result gathered into one Uint8Array.
  function gather() {
    const pieces = [];
    let total = 0;
    return [
      (start, size) => {
        pieces.push(bytes().slice(start, start + size));
        total += size;
      },
      () => {
        if (pieces.length === 1) return pieces[0];
        const all = new Uint8Array(total);
        let at = 0;
        for (const piece of pieces) {
          all.set(piece, at);
          at += piece.length;
        }
        return all;
      },
    ];
  }

  // One stream per kernel for the one-shot calls, reset before each.
  const shared = new Map();
  function sharedStream(kernel) {
    let stream = shared.get(kernel);
    if (stream === undefined) {
      stream = create(kernel);
      shared.set(kernel, stream);
    } else {
      check(x.vorlamint_stream_reset(stream));
    }
    return stream;
  }

  function compact(source, kernel) {
    const stream = sharedStream(kernel);
    if (source.length <= window) {
      const [take, result] = gather();
      run(stream, ...bytesFrom(source), END, take);
      return result();
    }
    // The result is never longer than the input: it is copied straight into
    // an array of the input's size, and into one of its own size only where
    // that would hold more than twice what it needs.
    const all = new Uint8Array(source.length);
    let at = 0;
    run(stream, ...bytesFrom(source), END, (start, size) => {
      all.set(bytes().subarray(start, start + size), at);
      at += size;
    });
    return at < all.length / 2 ? all.slice(0, at) : all.subarray(0, at);
  }

  const encoder = new TextEncoder();
  function compactString(text, kernel) {
    const stream = sharedStream(kernel);
    const decoder = new TextDecoder();
    let read = 0;
    let result = "";
    run(
      stream,
      (into) => {
        const done = encoder.encodeInto(read ? text.slice(read) : text, into);
        read += done.read;
        return done.written;
      },
      () => read === text.length,
      END,
      (start, size) => {
        result += decoder.decode(bytes().subarray(start, start + size), { stream: true });
      },
    );
    return result + decoder.decode();
  }

  // Streams a caller forgets to end are freed with their objects, where the
  // host has finalizers (edge workers have none: there, end() frees).
  const streams =
    typeof FinalizationRegistry === "function"
      ? new FinalizationRegistry((stream) => x.vorlamint_stream_free(stream))
      : null;

  class Stream {
    #stream;
    #kernel;

    constructor(kernel) {
      this.#stream = create(kernel);
      this.#kernel = kernelName(x.vorlamint_stream_kernel(this.#stream));
      streams?.register(this, this.#stream, this);
    }

    get kernel() {
      return this.#kernel;
    }

    push(chunk) {
      return this.#run(chunk, CONTINUE);
    }

    end() {
      const rest = this.#run(new Uint8Array(0), END);
      x.vorlamint_stream_free(this.#stream);
      streams?.unregister(this);
      this.#stream = 0;
      return rest;
    }

    #run(chunk, directive) {
      if (!this.#stream) throw failure("VORLAMINT_BAD_SEQUENCE");
      const [take, result] = gather();
      run(this.#stream, ...bytesFrom(chunk), directive, take);
      return result();
    }
  }

  function kernelName(number) {
    return cString(x.vorlamint_kernel_name(number));
  }

  return { backend: "wasm", version: cString(x.vorlamint_version()), kernels, compact, compactString, Stream };
}
