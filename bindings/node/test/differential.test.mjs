// Random texts through both builds, every way, against the command line's
// output for the same bytes: strings with characters of every UTF-8 length
// and lone surrogates (which a string's UTF-8 carries as U+FFFD), bytes
// that are no UTF-8 at all, and pieces of random sizes.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, describe, it } from "node:test";

import { bin, engines } from "./engines.mjs";

const parts = ["<!--", "-->", "\n", "\r", "\r\n", " ", "\t", "  ", "<p>", "x", "-", "!", "<", "\x1a",
  "\u00e9", "\u20ac", "\ud83d\ude00", "\ud800", "\udfff", "\ud83d", "\ude00", "\ufeff"];

// A small generator with a seed, so that a failure can be repeated.
function random(seed) {
  let state = seed >>> 0 || 1;
  return (n) => {
    state ^= state << 13;
    state ^= state >>> 17;
    state ^= state << 5;
    return (state >>> 0) % n;
  };
}

function randomText(next) {
  let text = "";
  const count = next(300);
  for (let i = 0; i < count; i++) text += parts[next(parts.length)];
  return text;
}

function randomBytes(next) {
  const bytes = new Uint8Array(next(400));
  const common = [0x20, 0x09, 0x0a, 0x0d, 0x3c, 0x21, 0x2d, 0x3e, 0x1a];
  for (let i = 0; i < bytes.length; i++) bytes[i] = next(3) ? common[next(common.length)] : next(256);
  return bytes;
}

function inRandomPieces(api, input, next) {
  const compactor = new api.Compactor();
  const out = [];
  for (let at = 0; at < input.length; ) {
    const size = 1 + next(40);
    out.push(compactor.push(input.slice(at, at + size)));
    at += size;
  }
  out.push(compactor.end());
  return typeof input === "string" ? out.join("") : Buffer.concat(out);
}

const folder = mkdtempSync(join(tmpdir(), "vorlamint-differential-"));
after(() => rmSync(folder, { recursive: true, force: true }));

// The command line's results for many inputs, in one run of vorlamint-many.
function commandLine(inputs) {
  const names = inputs.map((input, i) => {
    const name = join(folder, `${i}.htm`);
    writeFileSync(name, input);
    return name;
  });
  const out = join(folder, "out");
  execFileSync("mkdir", ["-p", out]);
  execFileSync(join(bin, "vorlamint-many"), ["-o", out, ...names]);
  return names.map((_, i) => readFileSync(join(out, `${i}.htm`)));
}

const seed = Number(process.env.VORLAMINT_SEED ?? Date.now() % 100000);
const rounds = 400;

describe(`random texts against the command line (VORLAMINT_SEED=${seed})`, () => {
  const next = random(seed);
  const texts = Array.from({ length: rounds }, () => randomText(next));
  const bytes = Array.from({ length: rounds }, () => randomBytes(next));
  const wantTexts = commandLine(texts.map((text) => Buffer.from(text)));
  const wantBytes = commandLine(bytes);

  for (const { name, api } of engines) {
    it(`${name} build: strings, whole and in pieces`, () => {
      texts.forEach((text, i) => {
        const want = wantTexts[i].toString();
        assert.equal(api.compact(text), want, JSON.stringify(text));
        assert.equal(inRandomPieces(api, text, next), want, JSON.stringify(text));
      });
    });

    it(`${name} build: bytes and Buffers, whole and in pieces, every kernel`, () => {
      const kernels = api.info().kernels;
      bytes.forEach((input, i) => {
        const want = wantBytes[i];
        for (const kernel of kernels) {
          assert.deepEqual(Buffer.from(api.compact(input, { kernel })), want, `${kernel}: ${input}`);
        }
        assert.deepEqual(Buffer.from(api.compact(Buffer.from(input))), want);
        assert.deepEqual(inRandomPieces(api, input, next), want, `${input}`);
      });
    });
  }
});
