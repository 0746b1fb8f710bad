// Loads each listed page from two trees, the original and a compacted copy,
// in headless Chromium, and compares what the browser shows: the body's
// innerText, a screenshot of the whole page (clipped to a fixed height), and
// the script errors. Prints a line per page and exits non-zero when any page
// differs.
//
// node compare.mjs ORIGINAL COMPACTED LIST
//   ORIGINAL, COMPACTED: folders holding one folder per package root
//   LIST: lines "<package root> <page under it>"; "#" starts a comment

import { createServer } from 'node:http';
import { createRequire } from 'node:module';
import { mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
// puppeteer-core as the Node package's development install has it.
const nodePackage = createRequire(path.join(here, '../../bindings/node/package.json'));
const { default: puppeteer } = await import(
  pathToFileURL(nodePackage.resolve('puppeteer-core')).href);

const [originalRoot, compactedRoot, listFile] = process.argv.slice(2);
if (!listFile) {
  console.error('usage: node compare.mjs ORIGINAL COMPACTED LIST');
  process.exit(2);
}

const width = 1280;
const height = 800;
// Taller pages are compared down to this height (the text in full): a
// screenshot much taller than this exceeds what the compositor draws at once.
const maxHeight = 16000;

const pages = readFileSync(listFile, 'utf8').split('\n')
  .map((line) => line.replace(/#.*/, '').trim())
  .filter((line) => line !== '')
  .map((line) => line.split(/\s+/).join('/'));

const types = {
  '.html': 'text/html', '.htm': 'text/html', '.css': 'text/css',
  '.js': 'text/javascript', '.json': 'application/json', '.png': 'image/png',
  '.gif': 'image/gif', '.jpg': 'image/jpeg', '.svg': 'image/svg+xml',
  '.ico': 'image/x-icon', '.woff': 'font/woff', '.woff2': 'font/woff2',
  '.txt': 'text/plain',
};

// Both trees from one server, /a/ the original and /b/ the copy: the pages
// load their style sheets, scripts and images exactly as from their folder.
const roots = { a: path.resolve(originalRoot), b: path.resolve(compactedRoot) };
const server = createServer((request, response) => {
  const url = new URL(request.url, 'http://127.0.0.1');
  const [, tree, ...rest] = decodeURIComponent(url.pathname).split('/');
  const root = roots[tree];
  const file = root && path.join(root, ...rest);
  if (!file || !file.startsWith(root + path.sep)) {
    response.writeHead(404).end();
    return;
  }
  let body;
  try {
    if (!statSync(file).isFile()) throw new Error('not a file');
    body = readFileSync(file);
  } catch {
    response.writeHead(404).end();
    return;
  }
  response.writeHead(200, {
    'content-type': types[path.extname(file).toLowerCase()] ?? 'application/octet-stream',
    'cache-control': 'no-store',
  }).end(body);
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const origin = `http://127.0.0.1:${server.address().port}`;

const profile = mkdtempSync(path.join(tmpdir(), 'render-profile-'));
const browser = await puppeteer.launch({
  executablePath: '/usr/bin/chromium',
  headless: true,
  args: [
    '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic',
    '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync',
    `--user-data-dir=${profile}`, '--hide-scrollbars', '--font-render-hinting=none',
  ],
  defaultViewport: { width, height, deviceScaleFactor: 1 },
});

const stillCss = `*, *::before, *::after { animation: none !important;
  transition: none !important; caret-color: transparent !important; }`;

// What one tree's copy of a page shows.
async function look(tree, page) {
  const tab = await browser.newPage();
  const errors = [];
  tab.on('pageerror', (error) => errors.push(`pageerror: ${error.message}`));
  tab.on('console', (message) => {
    if (message.type() === 'error') errors.push(`console: ${message.text()}`);
  });
  // Nothing leaves the machine: a request elsewhere fails on both sides alike.
  await tab.setRequestInterception(true);
  tab.on('request', (request) => {
    if (request.url().startsWith(`${origin}/`) || request.url().startsWith('data:')) {
      request.continue();
    } else {
      request.abort();
    }
  });
  const base = `${origin}/${tree}/`;
  await tab.goto(base + page, { waitUntil: 'networkidle0', timeout: 60000 });
  await tab.addStyleTag({ content: stillCss });
  await tab.evaluate(() => document.fonts.ready);
  const text = await tab.evaluate(() => document.body?.innerText ?? '');
  const fullHeight = await tab.evaluate(() => Math.ceil(Math.max(
    document.documentElement.scrollHeight, document.body?.scrollHeight ?? 0)));
  const shotHeight = Math.min(fullHeight, maxHeight);
  const shot = await tab.screenshot({
    clip: { x: 0, y: 0, width, height: shotHeight },
    captureBeyondViewport: true,
  });
  await tab.close();
  // An error names the page's address; the tree's part of it is not news.
  return {
    text, fullHeight, shot: Buffer.from(shot),
    errors: errors.map((error) => error.split(base).join('<tree>/')),
  };
}

let identical = 0;
let clipped = 0;
const differing = [];
for (const page of pages) {
  const a = await look('a', page);
  const b = await look('b', page);
  const problems = [];
  if (a.text !== b.text) {
    let at = 0;
    while (at < a.text.length && a.text[at] === b.text[at]) at += 1;
    problems.push(`text differs at ${at}: ${JSON.stringify(a.text.slice(at, at + 40))}` +
      ` became ${JSON.stringify(b.text.slice(at, at + 40))}`);
  }
  if (a.fullHeight !== b.fullHeight) {
    problems.push(`height ${a.fullHeight} became ${b.fullHeight}`);
  }
  if (!a.shot.equals(b.shot)) problems.push('screenshot differs');
  const newErrors = b.errors.filter((error) => !a.errors.includes(error));
  if (newErrors.length > 0) problems.push(`new script errors: ${newErrors.join(' | ')}`);
  const isClipped = a.fullHeight > maxHeight;
  if (isClipped) clipped += 1;
  if (problems.length === 0) {
    identical += 1;
    console.log(`same     ${page}${isClipped ? ` (compared down to ${maxHeight} of ${a.fullHeight} px)` : ''}`);
  } else {
    differing.push(page);
    console.log(`DIFFERS  ${page}: ${problems.join('; ')}`);
  }
}

await browser.close();
server.close();
rmSync(profile, { recursive: true, force: true });
console.log(`${identical} of ${pages.length} pages identical, ${differing.length} differ;` +
  ` ${clipped} compared down to ${maxHeight} px only (their text in full)`);
process.exit(differing.length === 0 ? 0 : 1);
