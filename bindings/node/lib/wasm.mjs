// The engine as a WebAssembly module: the library's C interface (its
// module exports it, with malloc and free), driven through two windows of
// the module's memory allocated once. Input goes through one window and
// the result comes out through the other, a window at a time, so a call
// needs no more of the module's memory however long its input, and the
// memory grows only where the engine itself must hold more: text that must
// wait (blanks until their line break shows whether they go, a comment
// until it closes), which has no spill space here. A module's memory never
// shrinks, so an instance whose memory has grown far past its usual size
// is let go once the call that grew it is over, and the next call gets a
// new instance; the old one goes with the last of its streams.

const window = 256 * 1024;
// The most memory an instance keeps: a few times what it needs for the
// windows and the streams of ordinary pages.
const keptMemory = 16 * 1024 * 1024;
const CONTINUE = 0;
const END = 1;
const NO_MEMORY = 1;
const BAD_SEQUENCE = 5;
// vorlamint_conversion
const COMPACT = 0;
const KEEP_PAGE = 1;

// One instance of the module, with its windows and one stream per kernel
// and conversion for the one-shot calls. The module's own calls fill and
// read the C structs a call takes, so that nothing here depends on their
// layout.
function heapOf(instance) {
  const x = instance.exports;
  x._initialize?.();
  const memory = x.memory;

  let heap = new Uint8Array(memory.buffer);
  // The view, made again where the memory has grown since.
  function bytes() {
    if (heap.buffer !== memory.buffer) heap = new Uint8Array(memory.buffer);
    return heap;
  }
  function cString(at) {
    const all = bytes();
    let end = at;
    while (all[end]) end++;
    return new TextDecoder().decode(all.subarray(at, end));
  }
  // The library's error for a status: its words, its name as code.
  function failure(status) {
    const error = new Error(cString(x.vorlamint_status_message(status)));
    error.code = cString(x.vorlamint_status_name(status));
    return error;
  }
  function check(status) {
    if (status !== 0) throw failure(status);
  }

  const input = x.malloc(window);
  const output = x.malloc(window);
  const call = x.vorlamint_module_call_create();
  if (!input || !output || !call) throw failure(NO_MEMORY);

  function kernels() {
    const list = [];
    for (let i = 0, k; (k = x.vorlamint_module_supported_kernel(i)) >= 0; i++) list.push(kernelName(k));
    return list;
  }

  function kernelName(number) {
    return cString(x.vorlamint_kernel_name(number));
  }

  // "auto" and every kernel's name: the library numbers them from 0 on,
  // up to the first it calls "unknown".
  function kernelNames() {
    const list = [];
    for (let n = 0, name; (name = kernelName(n)) !== "unknown"; n++) list.push(name);
    return list;
  }

  // A stream of the kernel of that name, which goes to the library through
  // the input window, which holds nothing between calls, making the
  // page-keeping conversion where keepPage is true.
  function create(kernel, keepPage) {
    const { written } = new TextEncoder().encodeInto(kernel, bytes().subarray(input, input + window - 1));
    heap[input + written] = 0;
    check(x.vorlamint_module_set_kernel(call, input));
    check(x.vorlamint_module_set_conversion(call, keepPage ? KEEP_PAGE : COMPACT));
    check(x.vorlamint_module_stream_create(call));
    return x.vorlamint_module_stream(call);
  }

  // Runs a text through a stream: fill(window) puts the next input into the
  // window (at most its size) and returns how many bytes it put there, and
  // done() says whether that was the last; take(start, size) is handed each
  // piece of result, which must be read before the next call.
  function run(stream, fill, done, directive, take) {
    do {
      const size = fill(bytes().subarray(input, input + window));
      const last = done();
      x.vorlamint_module_set_input(call, input, size);
      do {
        check(x.vorlamint_module_compact(call, stream, output, window, last ? directive : CONTINUE));
        const made = x.vorlamint_module_made(call);
        if (made) take(output, made);
      } while (!x.vorlamint_module_done(call));
    } while (!done());
  }

  const shared = new Map();
  function sharedStream(kernel, keepPage) {
    const key = `${kernel} ${keepPage}`;
    let stream = shared.get(key);
    if (stream === undefined) {
      stream = create(kernel, keepPage);
      shared.set(key, stream);
    } else {
      check(x.vorlamint_stream_reset(stream));
    }
    return stream;
  }

  // Streams a caller forgets to end are freed with their objects, where the
  // host has finalizers (edge workers have none: there, end() frees, or the
  // whole instance goes once it is let go).
  const registry =
    typeof FinalizationRegistry === "function" ? new FinalizationRegistry((stream) => x.vorlamint_stream_free(stream)) : null;

  return {
    bytes,
    failure,
    run,
    create,
    sharedStream,
    kernels,
    kernelNames,
    version: () => cString(x.vorlamint_version()),
    kernelOf: (stream) => kernelName(x.vorlamint_stream_kernel(stream)),
    grown: () => memory.buffer.byteLength > keptMemory,
    hold(owner, stream) {
      registry?.register(owner, stream, owner);
    },
    free(owner, stream) {
      registry?.unregister(owner);
      x.vorlamint_stream_free(stream);
    },
  };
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
function gather(heap) {
  const pieces = [];
  let total = 0;
  return [
    (start, size) => {
      pieces.push(heap.bytes().slice(start, start + size));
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

// An engine (see core.mjs) over the module: instantiate() gives a new
// instance of it, which the engine asks for as it needs one.
export function wasmEngine(instantiate) {
  let current = heapOf(instantiate());
  const kernels = current.kernels();
  const kernelNames = current.kernelNames();
  const version = current.version();

  // Runs call(heap) on the current instance, and lets the instance go if
  // the call left its memory grown far past its usual size.
  function within(call) {
    current ??= heapOf(instantiate());
    const heap = current;
    try {
      return call(heap);
    } finally {
      letGo(heap);
    }
  }
  function letGo(heap) {
    if (heap === current && heap.grown()) current = null;
  }

  function compact(source, kernel, keepPage) {
    return within((heap) => {
      const stream = heap.sharedStream(kernel, keepPage);
      if (source.length <= window) {
        const [take, result] = gather(heap);
        heap.run(stream, ...bytesFrom(source), END, take);
        return result();
      }
      // The result is never longer than the input: it is copied straight
      // into an array of the input's size, and into one of its own size only
      // where that would hold more than twice what it needs.
      const all = new Uint8Array(source.length);
      let at = 0;
      heap.run(stream, ...bytesFrom(source), END, (start, size) => {
        all.set(heap.bytes().subarray(start, start + size), at);
        at += size;
      });
      return at < all.length / 2 ? all.slice(0, at) : all.subarray(0, at);
    });
  }

  const encoder = new TextEncoder();
  function compactString(text, kernel, keepPage) {
    return within((heap) => {
      const stream = heap.sharedStream(kernel, keepPage);
      // A byte order mark is text like any other: it is kept.
      const decoder = new TextDecoder("utf-8", { ignoreBOM: true });
      let read = 0;
      let result = "";
      heap.run(
        stream,
        (into) => {
          const done = encoder.encodeInto(read ? text.slice(read) : text, into);
          read += done.read;
          return done.written;
        },
        () => read === text.length,
        END,
        (start, size) => {
          result += decoder.decode(heap.bytes().subarray(start, start + size), { stream: true });
        },
      );
      return result + decoder.decode();
    });
  }

  // A stream stays on the instance it began on, which lives as long as it.
  class Stream {
    #heap;
    #stream;
    #kernel;

    constructor(kernel, keepPage) {
      within((heap) => {
        this.#heap = heap;
        this.#stream = heap.create(kernel, keepPage);
        heap.hold(this, this.#stream);
      });
      this.#kernel = this.#heap.kernelOf(this.#stream);
    }

    get kernel() {
      return this.#kernel;
    }

    push(chunk) {
      return this.#run(chunk, CONTINUE);
    }

    // Ends the stream, and frees it whether or not its last call worked.
    end() {
      if (!this.#stream) throw this.#heap.failure(BAD_SEQUENCE);
      try {
        return this.#run(new Uint8Array(0), END);
      } finally {
        this.#heap.free(this, this.#stream);
        this.#stream = 0;
      }
    }

    #run(chunk, directive) {
      if (!this.#stream) throw this.#heap.failure(BAD_SEQUENCE);
      const heap = this.#heap;
      try {
        const [take, result] = gather(heap);
        heap.run(this.#stream, ...bytesFrom(chunk), directive, take);
        return result();
      } finally {
        letGo(heap);
      }
    }
  }

  return { backend: "wasm", version, kernels, kernelNames, compact, compactString, Stream };
}
