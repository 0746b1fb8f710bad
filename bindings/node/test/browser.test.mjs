// The web build in a real browser: Chromium, headless, loads the ES module
// and the .wasm from a local server, compacts a page whole and as a
// stream, after a call that made it start a new instance of the module,
// and hands the bytes back for comparison with the command line's.
import assert from "node:assert/strict";
import { existsSync, readFileSync } from "node:fs";
import { createServer } from "node:http";
import { extname, join, normalize } from "node:path";
import { fileURLToPath } from "node:url";
import { after, before, describe, it } from "node:test";

import { wasm } from "./engines.mjs";
import { pages } from "./pages.mjs";

const here = fileURLToPath(new URL("..", import.meta.url));
const chromium = process.env.CHROMIUM ?? "/usr/bin/chromium";
const types = { ".mjs": "text/javascript", ".wasm": "application/wasm", ".html": "text/html" };

const page = `<!doctype html><script type="module">
  import { compact, compactStream, init, info } from "/lib/web.mjs";
  window.run = async (text, keep) => {
    await init();
    const bytes = new TextEncoder().encode(text);
    const pieces = [];
    for (let at = 0; at < bytes.length; at += 1000) pieces.push(bytes.slice(at, at + 1000));
    // Blanks alone are held whole: the module's memory grows far past its
    // usual size, and the calls after go to a new instance of it.
    const grown = compact(" ".repeat(24 << 20)).length;
    const streamed = await new Response(
      new ReadableStream({ start(c) { pieces.forEach((p) => c.enqueue(p)); c.close(); } })
        .pipeThrough(compactStream())).arrayBuffer();
    return {
      info: info(),
      grown,
      text: compact(text),
      kept: keep.map((input) => compact(input, { keepPage: true })),
      bytes: Array.from(compact(bytes)),
      streamed: Array.from(new Uint8Array(streamed)),
    };
  };
</script>`;

function serve() {
  return createServer((request, response) => {
    const path = new URL(request.url, "http://x").pathname;
    if (path === "/") {
      response.writeHead(200, { "content-type": types[".html"] }).end(page);
      return;
    }
    const file = join(here, normalize(path));
    if (!file.startsWith(here) || !/^\/(lib\/[\w.-]+\.mjs|vorlamint\.wasm)$/.test(path)) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { "content-type": types[extname(file)] }).end(readFileSync(file));
  });
}

describe("in Chromium", { skip: !existsSync(chromium) && `no browser at ${chromium}` }, () => {
  let server;
  let browser;
  before(async () => {
    const { default: puppeteer } = await import("puppeteer-core");
    server = serve();
    await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
    browser = await puppeteer.launch({
      executablePath: chromium,
      headless: true,
      // The tests may run as root, which Chromium's sandbox refuses.
      args: ["--no-sandbox", "--disable-gpu"],
    });
  });
  after(async () => {
    await browser?.close();
    server?.close();
  });

  it("compacts a page whole and as a stream, to the bytes Node gives, and keeps pages with keepPage", async () => {
    const tab = await browser.newPage();
    await tab.goto(`http://127.0.0.1:${server.address().port}/`);
    await tab.waitForFunction(() => typeof window.run === "function");
    const text = `<html>\r\n  <body>\n\t<!-- \u00e9 -->\n    <h1>\u00e9t\u00e9 \ud83d\ude00</h1>\n${"   <p>x</p>\n".repeat(5000)}</body>\n`;
    const keep = pages.map(([input]) => input);
    const got = await tab.evaluate((t, k) => window.run(t, k), text, keep);
    const want = wasm.compact(text);
    assert.equal(got.info.backend, "wasm");
    assert.equal(got.info.kernel, "simd128");
    assert.equal(got.grown, 24 << 20);
    assert.equal(got.text, want);
    assert.deepEqual(got.kept, pages.map(([, kept]) => kept));
    const wantBytes = Array.from(new TextEncoder().encode(want));
    assert.deepEqual(got.bytes, wantBytes);
    assert.deepEqual(got.streamed, wantBytes);
  });
});
