"use strict";
// "vorlamint/node": the package in Node, with a Node Transform stream.
const { Transform } = require("node:stream");
const api = require("./node.cjs");

// Takes bytes (strings are turned into bytes as Node streams do) and gives
// the compacted bytes as they are ready.
class CompactTransform extends Transform {
  #compactor;

  constructor(options) {
    super();
    this.#compactor = new api.Compactor(options);
  }

  _transform(chunk, encoding, done) {
    let out;
    try {
      out = this.#compactor.push(chunk);
    } catch (error) {
      done(error);
      return;
    }
    done(null, out.length ? out : undefined);
  }

  _flush(done) {
    let out;
    try {
      out = this.#compactor.end();
    } catch (error) {
      done(error);
      return;
    }
    done(null, out.length ? out : undefined);
  }
}

function compactTransform(options) {
  return new CompactTransform(options);
}

module.exports = { ...api, CompactTransform, compactTransform };
