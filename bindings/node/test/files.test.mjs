// The file calls of the native build: each kind of output and each failure
// that matters, checking the files' content, and the error's code and the
// system's reason behind it.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { chmodSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { constants, tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { getSystemErrorMap } from "node:util";
import { after, before, describe, it } from "node:test";

import { main, prebuilt } from "./engines.mjs";
import { pages } from "./pages.mjs";

const page = "  <p>a</p>\n  <!-- c -->\n";
const systemWords = (errno) => getSystemErrorMap().get(errno)[1];
const result = "<p>a</p>";

describe("file calls", { skip: !prebuilt && "no prebuilt addon for this platform" }, () => {
  let folder;
  const at = (...names) => join(folder, ...names);
  before(() => {
    folder = mkdtempSync(join(tmpdir(), "vorlamint-files-"));
  });
  after(() => rmSync(folder, { recursive: true, force: true }));

  function setUp() {
    rmSync(folder, { recursive: true, force: true });
    mkdirSync(at("sub"), { recursive: true });
    writeFileSync(at("in.htm"), page);
    writeFileSync(at("old.htm"), "old");
    writeFileSync(at("self.htm"), page);
  }

  // [name, input, output, failure: null or [code, the system's error
  // name, the file it is about], [file, content]...]
  const cases = [
    ["new", "in.htm", "new.htm", null, ["new.htm", result], ["in.htm", page]],
    ["replace", "in.htm", "old.htm", null, ["old.htm", result]],
    ["in place", "self.htm", undefined, null, ["self.htm", result]],
    ["in place, output null", "self.htm", null, null, ["self.htm", result]],
    ["missing input", "none.htm", "new2.htm", ["VORLAMINT_CANNOT_OPEN_INPUT", "ENOENT", "none.htm"]],
    ["folder as input", "sub", "new3.htm", ["VORLAMINT_CANNOT_OPEN_INPUT", "EISDIR", "sub"]],
    ["missing folder", "in.htm", join("none", "x.htm"), ["VORLAMINT_CANNOT_OPEN_OUTPUT", "ENOENT", join("none", "x.htm")]],
    ["folder as output", "in.htm", "sub", ["VORLAMINT_CANNOT_OPEN_OUTPUT", "EISDIR", "sub"]],
  ];

  for (const [name, input, output, failure, ...files] of cases) {
    it(name, async () => {
      setUp();
      const before = readdirSync(folder).sort();
      const call = main.compactFile(at(input), output == null ? output : at(output));
      assert.ok(call instanceof Promise);
      if (failure === null) {
        assert.equal(await call, undefined);
      } else {
        const [code, errorName, file] = failure;
        await assert.rejects(call, (error) => {
          assert.ok(error instanceof Error);
          assert.equal(error.code, code);
          assert.equal(error.path, at(file));
          assert.equal(error.errno, -constants.errno[errorName]);
          assert.equal(error.syscall, "open");
          assert.equal(error.message, `${at(file)}: can't open: ${systemWords(error.errno)} (${errorName})`);
          return true;
        });
        assert.deepEqual(readdirSync(folder).sort(), before, "a failure leaves the folder as it was");
      }
      for (const [file, content] of files) assert.equal(readFileSync(at(file), "utf8"), content, file);
    });
  }

  it("takes relative paths from the working folder of the moment of the call", async () => {
    setUp();
    const was = process.cwd();
    process.chdir(folder);
    let calls;
    try {
      calls = [main.compactFile("in.htm", join("sub", "rel.htm")), main.compactFile("none.htm")];
    } finally {
      process.chdir(was);
    }
    const [made, missing] = await Promise.allSettled(calls);
    assert.equal(made.status, "fulfilled", made.reason?.message);
    assert.equal(missing.reason.path, "none.htm");
    assert.equal(missing.reason.errno, -constants.errno.ENOENT);
    assert.equal(readFileSync(at("sub", "rel.htm"), "utf8"), result);
  });

  it("takes file: URLs", async () => {
    setUp();
    await main.compactFile(pathToFileURL(at("in.htm")), pathToFileURL(at("url.htm")));
    assert.equal(readFileSync(at("url.htm"), "utf8"), result);
  });

  it("refuses an input it may not read", async () => {
    setUp();
    chmodSync(at("in.htm"), 0o000);
    // Root reads anything: the call is made by a process that has given up
    // being root.
    const script = `
      ${process.getuid() === 0 ? "process.setgid(65534); process.setuid(65534);" : ""}
      require(${JSON.stringify(fileURLToPath(new URL("../lib/node.cjs", import.meta.url)))})
        .compactFile(${JSON.stringify(at("in.htm"))}, ${JSON.stringify(at("sub", "x.htm"))})
        .then(() => console.log("written"), (error) => console.log(JSON.stringify([error.code, error.errno, error.syscall])));`;
    chmodSync(folder, 0o777);
    chmodSync(at("sub"), 0o777);
    const printed = execFileSync(process.execPath, ["-e", script], { encoding: "utf8" }).trim();
    assert.deepEqual(JSON.parse(printed), ["VORLAMINT_CANNOT_OPEN_INPUT", -constants.errno.EACCES, "open"]);
  });

  it("compacts a list, saying for each file what came of it", async () => {
    setUp();
    writeFileSync(at("b.htm"), " <b>b</b>\n");
    const results = await main.compactFiles([
      at("self.htm"),
      [at("in.htm"), at("sub", "in.htm")],
      [at("none.htm"), null],
      [at("b.htm"), at("none", "b.htm")],
      [pathToFileURL(at("b.htm"))],
    ]);
    const ok = "VORLAMINT_OK";
    const noEntry = -constants.errno.ENOENT;
    assert.deepEqual(
      results.map((r) => [r.input.slice(folder.length), r.output && r.output.slice(folder.length), r.code, r.errno, r.syscall]),
      [
        ["/self.htm", null, ok, undefined, undefined],
        ["/in.htm", "/sub/in.htm", ok, undefined, undefined],
        ["/none.htm", null, "VORLAMINT_CANNOT_OPEN_INPUT", noEntry, "open"],
        ["/b.htm", "/none/b.htm", "VORLAMINT_CANNOT_OPEN_OUTPUT", noEntry, "open"],
        ["/b.htm", null, ok, undefined, undefined],
      ],
    );
    assert.equal(results[3].message, `${at("none", "b.htm")}: can't open: ${systemWords(noEntry)} (ENOENT)`);
    assert.equal(readFileSync(at("self.htm"), "utf8"), result);
    assert.equal(readFileSync(at("sub", "in.htm"), "utf8"), result);
    assert.equal(readFileSync(at("b.htm"), "utf8"), "<b>b</b>");
    assert.deepEqual(await main.compactFiles([]), []);
  });

  it("makes the page-keeping conversion with keepPage true, each call", async () => {
    setUp();
    for (const keepPage of [true, false]) {
      const wanted = pages.map(([, kept, compacted]) => (keepPage ? kept : compacted));
      const names = pages.map((_, i) => `page${i}.htm`);
      pages.forEach(([input], i) => writeFileSync(at(names[i]), input));
      for (const name of names) await main.compactFile(at(name), at(`out-${name}`), { keepPage });
      await main.compactFile(at(names[0]), null, { keepPage });
      const results = await main.compactFiles(names.slice(1).map((name) => at(name)), { keepPage });
      assert.deepEqual(results.map((r) => r.code), Array(names.length - 1).fill("VORLAMINT_OK"));
      names.forEach((name, i) => {
        const what = `keepPage ${keepPage}: ${JSON.stringify(pages[i][0])}`;
        assert.equal(readFileSync(at(`out-${name}`), "utf8"), wanted[i], `compactFile, ${what}`);
        assert.equal(readFileSync(at(name), "utf8"), wanted[i], `${i ? "compactFiles" : "compactFile in place"}, ${what}`);
      });
    }
  });

  it("refuses wrong arguments with a rejected TypeError or RangeError", async () => {
    for (const call of [
      () => main.compactFile(42),
      () => main.compactFile(at("in.htm"), 7),
      () => main.compactFile(at("in.htm"), null, { keepPage: 1 }),
      () => main.compactFiles("in.htm"),
      () => main.compactFiles([[42]]),
      () => main.compactFiles(null),
      () => main.compactFiles([at("in.htm")], { keepPage: "true" }),
    ]) {
      await assert.rejects(call(), { name: "TypeError", code: "ERR_INVALID_ARG_TYPE" }, call.toString());
    }
    const nul = { name: "RangeError", code: "ERR_INVALID_ARG_VALUE", message: "a path must not hold null characters" };
    for (const call of [
      () => main.compactFile(at("in\0.htm")),
      () => main.compactFile(at("in.htm"), at("out\0.htm")),
      () => main.compactFile(new URL(`${pathToFileURL(at("in.htm"))}%00x`)),
      () => main.compactFiles([at("in\0.htm")]),
      () => main.compactFiles([[at("in.htm"), at("out\0.htm")]]),
    ]) {
      await assert.rejects(call(), nul, call.toString());
    }
  });
});
